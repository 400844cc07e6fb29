// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/FileIdentity.h"

#include <QStringList>

#include <sys/stat.h>

namespace engine {

namespace {

// Turns what fstat or stat reports into a five-number identity and carries it to and from
// colon-separated text. Both lookups fill the identity through fromStat, so one taken by
// descriptor and one taken by path compare equal for the same unchanged file. Each time becomes a
// single count of nanoseconds: 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileIdentity fromStat(const struct stat& st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedNs = nanoseconds(st.st_mtim);
    id.changedNs = nanoseconds(st.st_ctim);
    return id;
}

} // namespace

QString FileIdentity::text() const
{
    return QStringLiteral("%1:%2:%3:%4:%5").arg(device).arg(inode).arg(size).arg(modifiedNs).arg(changedNs);
}

std::optional<FileIdentity> FileIdentity::fromText(const QString& text)
{
    // split keeps empty fields, so "1:2:3:4:" still has five parts and is refused only when its
    // last number fails to convert.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 5)
        return std::nullopt;
    bool ok[5] = {};
    FileIdentity id;
    id.device = parts[0].toULongLong(&ok[0]);
    id.inode = parts[1].toULongLong(&ok[1]);
    id.size = parts[2].toLongLong(&ok[2]);
    id.modifiedNs = parts[3].toLongLong(&ok[3]);
    id.changedNs = parts[4].toLongLong(&ok[4]);
    for (bool b : ok)
        if (!b)
            return std::nullopt;
    return id;
}

std::optional<FileIdentity> identityOfDescriptor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return fromStat(st);
}

std::optional<FileIdentity> identityOfPath(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return fromStat(st);
}

} // namespace engine
