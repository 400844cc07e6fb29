// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The command line's commands (`quorvel burn`, `quorvel list`, --help, --version): the engine,
// the recorders, the settings file and the burn control (or the duplicator for --copies), with
// the status on standard output and the reasons of failures on standard error.

#include <QByteArray>
#include <QList>

namespace cli {

inline constexpr int ExitAllWritten = 0;
inline constexpr int ExitSomeFailed = 1;
// Bad usage, or nothing could start: no engine, no recorder, no writing jobs.
inline constexpr int ExitUsage = 2;

// Runs the command that the arguments (without the program's name, as the bytes the program got)
// ask for and returns the program's exit status; after SIGINT, SIGTERM or SIGHUP during a burn,
// 128 + the signal once the writes have been cancelled and recorded. Needs the QCoreApplication
// and the UI channel.
int runCommandLine(const QList<QByteArray>& arguments);

} // namespace cli
