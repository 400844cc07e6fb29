// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/LibburnMessages.h"

#include <libburn/libburn.h>

#include <array>
#include <string.h>

namespace engine::lb {

namespace {
// The order is the ranking: a name's rank is its index plus one, so ALL is 1, SORRY 8, FAILURE 10
// and NEVER 13. Moving an entry changes what counts as an error.
constexpr std::array<const char*, 13> kSeverities = {"ALL",   "ERRFILE", "DEBUG", "UPDATE", "NOTE",
                                                     "HINT",  "WARNING", "SORRY", "MISHAP", "FAILURE",
                                                     "FATAL", "ABORT",   "NEVER"};
}

int severityRank(const QString& name)
{
    for (std::size_t i = 0; i < kSeverities.size(); ++i)
        if (name == QLatin1String(kSeverities[i]))
            return static_cast<int>(i) + 1;
    // Below every known rank, so MessageAttribution::add drops a message whose severity name is
    // not in the table.
    return 0;
}

int errorSeverityRank()
{
    return severityRank(QStringLiteral("SORRY"));
}

std::vector<LibburnMessage> drainLibburnMessages()
{
    std::vector<LibburnMessage> messages;
    for (;;) {
        int code = 0;
        int osErrno = 0;
        char text[BURN_MSGS_MESSAGE_LEN] = {};
        char severity[80] = {};
        // Asking for "ALL" sets no lower limit on severity. Zero means the queue is empty and a
        // negative value means the call failed; both end the loop, and what was collected so far
        // is returned.
        if (burn::burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) <= 0)
            break;
        LibburnMessage m;
        m.code = code;
        m.osErrno = osErrno;
        m.severityName = QString::fromLatin1(severity);
        m.severity = severityRank(m.severityName);
        m.text = QString::fromLocal8Bit(text).trimmed();
        messages.push_back(std::move(m));
    }
    return messages;
}

QString systemErrorText(int osErrno)
{
    char buffer[256] = {};
    // GNU strerror_r: returns the text, which may or may not live in buffer.
    return QString::fromLocal8Bit(strerror_r(osErrno, buffer, sizeof buffer));
}

QString describeMessage(const LibburnMessage& message)
{
    if (message.osErrno == 0)
        return message.text;
    // Both values go into one arg() call, so a "%2" inside libburn's text is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2)").arg(message.text, systemErrorText(message.osErrno));
}

} // namespace engine::lb
