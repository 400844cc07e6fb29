// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading the small text files the program takes in: language, settings and simulation files.
// Only a regular file is read, and it is read whole or not at all: a FIFO, a device or a folder
// under such a name would block the start or feed it endless bytes, and a file cut short would
// be taken for one that lacks its last keys.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace i18n {

// Far beyond any file of this kind (ours hold a few hundred bytes), yet small enough that reading
// and editing one at this size stays well within memory.
inline constexpr qint64 MaxTextFileBytes = 64LL * 1024 * 1024;

struct TextFile {
    enum Outcome { Read, Missing, Failed };
    Outcome outcome = Missing;
    QByteArray contents;
    QString reason;           // why it failed
    unsigned permissions = 0; // mode bits
    uid_t owner = 0;
    gid_t group = 0;
};

// Reads the regular file at path without ever waiting for a writer (a FIFO) or a device.
TextFile readTextFile(const QByteArray& path, qint64 maxBytes = MaxTextFileBytes);
TextFile readTextFile(const QString& path, qint64 maxBytes = MaxTextFileBytes);

} // namespace i18n
