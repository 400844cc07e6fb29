// SPDX-License-Identifier: GPL-2.0-or-later
// quorvel-recorder: one command on one recorder, for the program beside it. libburn keeps
// process-wide state that is not safe for several drives at once, and a drive that hangs or a
// crash inside libburn must cost only its own disc: so each drive's work runs in a process of
// its own. The line protocol is described in engine/libburn/RecorderProtocol.h.

#include "engine/libburn/LibburnRuntime.h"
#include "engine/libburn/RecorderProtocol.h"
#include "recorder/HelperIo.h"
#include "recorder/RecorderCommands.h"

#include <QStringList>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A helper started by a thread that gave up some of root's overrides must not regain them by
// being executed: it runs with no more rights than the thread that asked for it.
void dropCapabilities(quint64 mask)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (mask == 0 || ::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].effective &= ~static_cast<quint32>(mask);
    data[1].effective &= ~static_cast<quint32>(mask >> 32);
    ::syscall(SYS_capset, &header, data);
}

} // namespace

int main(int argc, char** argv)
{
    recorder::installStopSignals();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() >= 2 && args[0] == QLatin1String("--drop-caps")) {
        dropCapabilities(args[1].toULongLong(nullptr, 16));
        args.remove(0, 2);
    }
    if (args.isEmpty()) {
        recorder::say("end failed " + engine::lb::protocol::encodeText(QStringLiteral("no command given")));
        return 2;
    }
    // Watching a drive asks the kernel only: no libburn, which would look at the drives.
    if (args[0] == QLatin1String("watch"))
        return recorder::watch(args.mid(1));
    QString reason;
    const auto runtime = engine::lb::LibburnRuntime::start(&reason);
    if (!runtime) {
        recorder::say("end failed " + engine::lb::protocol::encodeText(reason));
        return 1;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("scan"))
        return recorder::scan(args);
    if (command == QLatin1String("look"))
        return recorder::look(args);
    if (command == QLatin1String("tray"))
        return recorder::tray(args);
    if (command == QLatin1String("write"))
        return recorder::write(args);
    recorder::say("end failed " + engine::lb::protocol::encodeText(QStringLiteral("unknown command")));
    return 2;
}
