// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What one recorder of a burn did with its disc: the burn session keeps one per recorder, the
// window and the command line show it, and the record of burns and the report are written from it.

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace burn {

// The settings a recorder's write started with: a change in the options dialog during the burn
// applies to the next burn, not to writes under way.
struct WriteSettings {
    bool TestMode = false;
    bool Eject = false;
    bool Finalize = true;
    bool BufferProtect = true;
    bool Verify = true;
};

enum class Outcome {
    Pending,   // not ended yet
    Completed, // written (and verified, when asked)
    Failed,    // the write, the drive or the verify failed
    Cancelled, // stopped by the user, or abandoned after a cancel without answer
    Refused,   // never written: no disc, not empty, too small, drive not ready
    // Its write started, but the program ended before the write did (killed, crashed, a second
    // signal): found by the next start of the program. What the disc holds is not known.
    Interrupted,
};

enum class VerifyResult { NotRun, Passed, Failed };

struct DiscRecord {
    int slot = 0; // 1..8
    QString driveName;
    QString device;                  // device path or pseudo-recorder target
    QString discType;                // as the recorder list names it, e.g. "Empty DVD-R"
    std::int64_t capacityBytes = -1; // free space of the disc, -1 while unknown
    QString imagePath;
    std::int64_t imageBytes = 0;
    QString imageSha256; // lower-case hex; empty while unknown
    WriteSettings settings;
    QDateTime started; // UTC
    QDateTime ended;   // UTC; invalid until the outcome is known
    std::int64_t bytesWritten = 0;
    double averageBytesPerSecond = 0; // bytes written over the time from start to end
    double writeSeconds = -1;         // from the write's start to its last byte; -1: not known
    double verifySeconds = -1;        // the read-back; -1: not run
    Outcome outcome = Outcome::Pending;
    QString outcomeText; // the row's last status text
    VerifyResult verify = VerifyResult::NotRun;
    std::int64_t verifyFailedBlock = -1;
    QString discSha256;
};

} // namespace burn
