#include "settings/AtomicFile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

QString errnoText(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<std::size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// Best effort: makes the rename itself survive a power cut. A folder that cannot be synced
// (some file systems refuse) does not make the save fail, the data is on the disk already.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QByteArray resolveSymlinks(const QByteArray& path)
{
    // The kernel gives up after 40 links as well.
    constexpr int MaxLinks = 40;
    QByteArray current = path;
    for (int depth = 0; depth <= MaxLinks; ++depth) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t length = ::readlink(current.constData(), target.data(), static_cast<std::size_t>(target.size()));
        if (length < 0 || length >= target.size())
            return current;
        target.truncate(length);
        current = target.startsWith('/') ? target : folderOf(current) + '/' + target;
    }
    return {};
}

bool readExistingFile(const QByteArray& path, ExistingFile* file, QString* reason)
{
    *file = {};
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        *reason = errnoText("stat", errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        return false;
    }
    // A read-only file stays untouched, even though its folder would let a rename replace it.
    if (::access(path.constData(), W_OK) != 0) {
        *reason = errnoText("access", errno);
        return false;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = errnoText("open", errno);
        return false;
    }
    QByteArray contents;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *reason = errnoText("read", errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        contents.append(buffer, got);
    }
    ::close(fd);
    file->exists = true;
    file->contents = contents;
    file->permissions = st.st_mode & 07777;
    return true;
}

bool replaceFileAtomically(const QByteArray& path, const QByteArray& contents,
                           std::optional<unsigned> permissions, QString* reason)
{
    const QByteArray folder = folderOf(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + nameOf(path) + '.'
                    + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // 0666 lets the umask decide for a new file, as for any file the user creates.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            *reason = errnoText("create", errno);
            return false;
        }
    }
    if (fd < 0) {
        *reason = QStringLiteral("no free temporary name");
        return false;
    }

    const char* failed = nullptr;
    if (permissions && ::fchmod(fd, static_cast<mode_t>(*permissions)) != 0)
        failed = "chmod";
    else if (!writeAll(fd, contents))
        failed = "write";
    else if (::fsync(fd) != 0)
        failed = "fsync";
    int error = failed ? errno : 0;
    if (::close(fd) != 0 && !failed) {
        failed = "close";
        error = errno;
    }
    if (!failed && ::rename(temporary.constData(), path.constData()) != 0) {
        failed = "rename";
        error = errno;
    }
    if (failed) {
        ::unlink(temporary.constData());
        *reason = errnoText(failed, error);
        return false;
    }
    syncFolder(folder);
    return true;
}

} // namespace settings
