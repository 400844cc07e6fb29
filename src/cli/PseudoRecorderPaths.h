// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The pseudo-recorders' paths (QUORVEL_STDIO_DRIVES, separated by ':') as the command line hands
// them to the engine: each one a path whose bytes read as UTF-8 (PathBytes.h), or the run stops
// with status 2 before anything is touched. (The engine takes each file once, however named.)

#include <QByteArray>
#include <QString>

namespace cli {

// Why the variable's value cannot be used (a path that is not UTF-8), or an empty text.
QString pseudoRecorderPathsRefusal(const QByteArray& variable);

// The same for QUORVEL_STDIO_DRIVES as set, when the engine is libburn's.
QString checkPseudoRecorderPaths();

} // namespace cli
