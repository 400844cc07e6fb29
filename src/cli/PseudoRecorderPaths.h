// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The pseudo-recorders' paths (QUORVEL_STDIO_DRIVES, separated by ':') as the command line hands
// them to the engine: each one a path whose bytes read as UTF-8 (PathBytes.h), or the run stops
// with status 2 before anything is touched. (The engine takes each file once, however named.)

#include <QByteArray>
#include <QString>

namespace cli {

struct PseudoRecorderPaths {
    QByteArray paths; // the variable's value
    QString error;    // set for a path that is not UTF-8; paths is empty then
};

PseudoRecorderPaths choosePseudoRecorderPaths(const QByteArray& variable);

// Reads QUORVEL_STDIO_DRIVES, when the engine is libburn's, and puts the chosen paths back before
// the engine reads it. Returns the reason to stop (a path that is not UTF-8), or an empty text.
QString preparePseudoRecorderPaths();

} // namespace cli
