// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/AtomicFile.h"

#include "i18n/TextFile.h"

#include <QFile>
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

// The temporary file belongs to whoever runs the program (root under sudo) and has the group of
// the user or of a set-group-ID folder; it is given the replaced file's owner and group.
bool takeOwnerOf(int fd, const FileAttributes& attributes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (st.st_uid == attributes.owner && st.st_gid == attributes.group)
        return true;
    return ::fchown(fd, attributes.owner, attributes.group) == 0;
}

} // namespace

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
    i18n::TextFile read = i18n::readTextFile(path);
    if (read.outcome == i18n::TextFile::Missing)
        return true;
    if (read.outcome == i18n::TextFile::Failed) {
        *reason = read.reason;
        return false;
    }
    // A read-only file stays untouched, even though its folder would let a rename replace it.
    if (::access(path.constData(), W_OK) != 0) {
        *reason = errnoText("access", errno);
        return false;
    }
    file->exists = true;
    file->contents = std::move(read.contents);
    file->attributes = {read.permissions, read.owner, read.group};
    return true;
}

bool createMissingFolders(const QByteArray& folder, QString* reason)
{
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *reason = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(folder));
        return false;
    }
    const QByteArray parent = folderOf(folder);
    if (parent != folder && !createMissingFolders(parent, reason))
        return false;
    if (::mkdir(folder.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return true;
        *reason = QStringLiteral("cannot create the folder %1: %2")
                      .arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (const std::optional<FileAttributes> owner = newFileAttributes(parent))
        if (::chown(folder.constData(), owner->owner, owner->group) != 0) {
            *reason = errnoText("chown", errno);
            return false;
        }
    return true;
}

std::optional<FileAttributes> newFileAttributes(const QByteArray& folder)
{
    struct stat st {};
    if (::geteuid() != 0 || ::stat(folder.constData(), &st) != 0 || st.st_uid == 0)
        return std::nullopt;
    return FileAttributes{std::nullopt, st.st_uid, st.st_gid};
}

bool replaceFileAtomically(const QByteArray& path, const QByteArray& contents, std::optional<FileAttributes> attributes,
                           QString* reason)
{
    const QByteArray folder = folderOf(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + nameOf(path) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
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
    if (attributes && !takeOwnerOf(fd, *attributes))
        failed = "chown";
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    else if (attributes && attributes->permissions && ::fchmod(fd, static_cast<mode_t>(*attributes->permissions)) != 0)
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
