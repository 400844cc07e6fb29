// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Starting the recorder helper program (quorvel-recorder) for one command, and the short
// commands that run to their end: scan, look, tray.

#include "engine/libburn/ChildProcess.h"
#include "engine/libburn/RecorderProtocol.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace engine::lb {

// The helper beside the program, or the one QUORVEL_RECORDER names (a build tree runs its tests
// with the helper elsewhere). Empty with *reason when there is none to run.
QString findRecorderHelper(QString* reason);

// Starts the helper with `arguments`, carrying over which of root's overrides the calling thread
// has given up.
bool startRecorderHelper(ChildProcess& child, const QString& helper, const QStringList& arguments, QString* error);

struct CommandAnswer {
    QList<QList<QByteArray>> lines; // every line before the last, split into words
    bool ok = false;                // the helper ended with "end ok"
    QString error;                  // otherwise why not
};

// Runs a command to its end; a helper that has not ended by the deadline is killed.
CommandAnswer runRecorderCommand(const QString& helper, const QStringList& arguments,
                                 std::chrono::milliseconds deadline);

} // namespace engine::lb
