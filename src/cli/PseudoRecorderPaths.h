// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The pseudo-recorders' paths (QUORVEL_STDIO_DRIVES, separated by ':') as the command line hands
// them to the engine: each one a path whose bytes read as UTF-8 (PathBytes.h), and each file once.
// A file reached by two names, through a symbolic or a hard link, would otherwise be two recorders
// that write one file at once.

#include <QByteArray>
#include <QString>

namespace cli {

struct PseudoRecorderPaths {
    QByteArray paths; // the variable's value without repeats, in its order
    QString error;    // set for a path that is not UTF-8; paths is empty then
};

// The first path of a file stays; a later one that names the same file (the same device and
// inode, or the same block device, when it exists; the same absolute path when it does not) goes.
PseudoRecorderPaths choosePseudoRecorderPaths(const QByteArray& variable);

// Reads QUORVEL_STDIO_DRIVES, when the engine is libburn's, and puts the chosen paths back before
// the engine reads it. Returns the reason to stop (a path that is not UTF-8), or an empty text.
QString preparePseudoRecorderPaths();

} // namespace cli
