// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/RecorderHelper.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace engine::lb {

namespace {

// Finds the helper program, starts it as a child process and, for short commands, gathers its
// answer. runRecorderCommand() starts the child through startRecorderHelper(), so the capabilities
// the calling thread gave up travel with the command. It then collects lines until "end", a closed
// output or the deadline, and winds the child down the same way after each of these.
constexpr char kHelperName[] = "quorvel-recorder";

// The effective capabilities the calling thread has given up (a root test that dropped its
// overrides, say); a new program would otherwise get them all back.
quint64 droppedCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return 0;
    // The kernel hands out the 64 bits as two 32-bit halves: capability 38 is bit 6 of data[1].
    const quint64 permitted = data[0].permitted | (quint64(data[1].permitted) << 32);
    const quint64 effective = data[0].effective | (quint64(data[1].effective) << 32);
    // Permitted 0110 with effective 0010 gives 0100: held in reserve but switched off.
    return permitted & ~effective;
}

} // namespace

QString findRecorderHelper(QString* reason)
{
    QString helper = qEnvironmentVariable("QUORVEL_RECORDER");
    if (helper.isEmpty()) {
        const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        helper = folder + QLatin1Char('/') + QLatin1String(kHelperName);
    }
    const QFileInfo info(helper);
    if (!info.isFile() || !info.isExecutable()) {
        *reason = QStringLiteral("the recorder helper \"%1\" is missing or cannot be run").arg(helper);
        return {};
    }
    return info.absoluteFilePath();
}

bool startRecorderHelper(ChildProcess& child, const QString& helper, const QStringList& arguments, QString* error)
{
    QStringList all;
    // With nothing dropped the option is left out. The mask is written in hexadecimal and has to
    // precede the command word.
    if (const quint64 dropped = droppedCapabilities())
        all << QStringLiteral("--drop-caps") << QString::number(dropped, 16);
    all << arguments;
    return child.start(helper, all, error);
}

CommandAnswer runRecorderCommand(const QString& helper, const QStringList& arguments,
                                 std::chrono::milliseconds deadline)
{
    CommandAnswer answer;
    ChildProcess child;
    if (!startRecorderHelper(child, helper, arguments, &answer.error))
        return answer;
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // The deadline covers the whole command: each line gets what is left of it, so a helper
        // that keeps talking cannot extend it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        QByteArray line;
        const ChildProcess::Read read = child.readLine(std::max(left, std::chrono::milliseconds(0)), &line);
        if (read == ChildProcess::Read::Timeout) {
            child.kill();
            answer.error = QStringLiteral("The recorder stopped responding.");
            break;
        }
        if (read == ChildProcess::Read::Closed) {
            answer.error = QStringLiteral("The recorder's process ended unexpectedly.");
            break;
        }
        const QList<QByteArray> words = protocol::words(line);
        if (!words.isEmpty() && words[0] == "end") {
            // "end ok" succeeds, "end failed =no%20disc" yields "no disc", and a bare "end" falls
            // back to the general text.
            answer.ok = words.size() >= 2 && words[1] == "ok";
            if (!answer.ok)
                answer.error =
                    words.size() >= 3 ? protocol::decodeText(words[2]) : QStringLiteral("The recorder failed.");
            break;
        }
        answer.lines << words;
    }
    child.closeInput();
    if (!child.wait(std::chrono::seconds(5))) {
        child.kill();
        child.wait(std::chrono::seconds(5));
    }
    return answer;
}

} // namespace engine::lb
