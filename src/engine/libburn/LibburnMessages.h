// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// libburn's message queue: one queue for the whole process, whose entries carry no drive.
// Which recorder a message concerns is decided by MessageAttribution.

#include <QString>

#include <vector>

namespace engine::lb {

struct LibburnMessage {
    int code = 0;     // libburn's error code, e.g. 0x20180
    int osErrno = 0;  // errno that came with it, 0 if none
    int severity = 0; // rank: higher is worse (see severityRank)
    QString severityName;
    QString text;
};

// libburn's code for "Premature end of input encountered": the track source ended early.
inline constexpr int kSourceEndedEarlyCode = 0x20180;

// Rank of a libburn severity name ("SORRY" < "FAILURE" < "FATAL" ...); 0 if unknown.
int severityRank(const QString& name);
// The lowest rank that counts as an error of a write.
int errorSeverityRank();

// Takes every queued message out of the queue, oldest first. Hold the libburn lock.
std::vector<LibburnMessage> drainLibburnMessages();

// The system's words for an errno value (thread-safe).
QString systemErrorText(int osErrno);

// The message as the user reads it: the text, and the system's words for errno if there is one.
QString describeMessage(const LibburnMessage& message);

} // namespace engine::lb
