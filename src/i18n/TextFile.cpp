// SPDX-License-Identifier: GPL-2.0-or-later
#include "i18n/TextFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace i18n {

namespace {

TextFile failed(const QString& reason)
{
    TextFile file;
    file.outcome = TextFile::Failed;
    file.reason = reason;
    return file;
}

TextFile failedWithErrno(const char* what, int error)
{
    return failed(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error))));
}

QString notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder, not a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket, not a regular file");
    return QStringLiteral("not a regular file");
}

QString tooLarge(qint64 maxBytes)
{
    return QStringLiteral("larger than %1 bytes").arg(maxBytes);
}

} // namespace

TextFile readTextFile(const QByteArray& path, qint64 maxBytes)
{
    // Looked at before opening: opening a device may already act on it (a tape rewinds).
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT ? TextFile{} : failedWithErrno("stat", errno);
    if (!S_ISREG(st.st_mode))
        return failed(notRegular(st.st_mode));
    // Non-blocking, in case a FIFO took the file's place since: the open then returns at once,
    // and the check on the open file refuses it.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failedWithErrno("open", errno);
    const auto closeAndFail = [fd](TextFile result) {
        ::close(fd);
        return result;
    };
    if (::fstat(fd, &st) != 0)
        return closeAndFail(failedWithErrno("fstat", errno));
    if (!S_ISREG(st.st_mode))
        return closeAndFail(failed(notRegular(st.st_mode)));
    if (st.st_size > maxBytes)
        return closeAndFail(failed(tooLarge(maxBytes)));

    TextFile file;
    file.contents.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return closeAndFail(failedWithErrno("read", errno));
        }
        if (got == 0)
            break;
        // A file that grows while it is read is still held to the limit.
        if (file.contents.size() + got > maxBytes)
            return closeAndFail(failed(tooLarge(maxBytes)));
        file.contents.append(buffer, got);
    }
    ::close(fd);
    file.outcome = TextFile::Read;
    file.permissions = st.st_mode & 07777;
    file.owner = st.st_uid;
    file.group = st.st_gid;
    return file;
}

TextFile readTextFile(const QString& path, qint64 maxBytes)
{
    return readTextFile(QFile::encodeName(path), maxBytes);
}

} // namespace i18n
