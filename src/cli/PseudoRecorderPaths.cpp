// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/PseudoRecorderPaths.h"

#include "cli/PathBytes.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

#include <sys/stat.h>

namespace cli {

namespace {

constexpr char StdioDrivesVariable[] = "QUORVEL_STDIO_DRIVES";

// What names one file: its device and inode (a block device by the device it is, as two device
// nodes of one disk are one target), or its clean absolute path while it does not exist.
QByteArray fileKey(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISBLK(st.st_mode))
            return "block:" + QByteArray::number(static_cast<quint64>(st.st_rdev));
        return "file:" + QByteArray::number(static_cast<quint64>(st.st_dev)) + ':' +
            QByteArray::number(static_cast<quint64>(st.st_ino));
    }
    return "path:" + QFile::encodeName(QDir::cleanPath(QFileInfo(QFile::decodeName(path)).absoluteFilePath()));
}

} // namespace

PseudoRecorderPaths choosePseudoRecorderPaths(const QByteArray& variable)
{
    PseudoRecorderPaths chosen;
    QList<QByteArray> kept;
    QList<QByteArray> keys;
    for (const QByteArray& path : variable.split(':')) {
        if (path.trimmed().isEmpty())
            continue;
        if (!readsAsItself(path)) {
            chosen.error = QString::fromLatin1(StdioDrivesVariable) + QStringLiteral(": ") + notUtf8Text(path);
            return chosen;
        }
        const QByteArray key = fileKey(path.trimmed());
        if (keys.contains(key))
            continue;
        keys << key;
        kept << path;
    }
    chosen.paths = kept.join(':');
    return chosen;
}

QString preparePseudoRecorderPaths()
{
    // Only libburn's engine has pseudo-recorders (engine/EngineFactory.cpp).
    if (qEnvironmentVariable("QUORVEL_ENGINE", QStringLiteral("libburn")) != QLatin1String("libburn") ||
        !qEnvironmentVariableIsSet(StdioDrivesVariable))
        return {};
    const QByteArray variable = qgetenv(StdioDrivesVariable);
    const PseudoRecorderPaths chosen = choosePseudoRecorderPaths(variable);
    if (!chosen.error.isEmpty())
        return chosen.error;
    if (chosen.paths != variable)
        qputenv(StdioDrivesVariable, chosen.paths);
    return {};
}

} // namespace cli
