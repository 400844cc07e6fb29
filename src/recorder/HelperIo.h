// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The helper's side of the line protocol: its output to the program, the instructions that come
// in while it works, and the signals that ask it to stop.

#include <QByteArray>

#include <atomic>
#include <chrono>

namespace recorder {

// Writes one line to the program; false once the program no longer listens.
bool say(const QByteArray& line);

enum class Instruction { None, Cancel, Release, Eject, ProgramGone };
// The next instruction, waiting at most `timeout` for one.
Instruction nextInstruction(std::chrono::milliseconds timeout);

// SIGINT, SIGTERM and SIGHUP ask for a stop (the machine shutting down, say): a write is
// cancelled and the drive let go before the helper ends. SIGPIPE is ignored.
void installStopSignals();
bool stopRequested();

} // namespace recorder
