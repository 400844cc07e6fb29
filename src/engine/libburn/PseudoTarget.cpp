// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/PseudoTarget.h"

#include "engine/libburn/LibburnMessages.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace engine::lb {

const char* const kInUseReason = "it is in use by another program";

namespace {

// Whoever has the target locked writes it, or checks it before writing: nobody else may.
bool lockExclusively(int fd, QString* reason)
{
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    *reason = errno == EWOULDBLOCK ? QString::fromLatin1(kInUseReason)
                                   : QStringLiteral("it cannot be locked: %1").arg(systemErrorText(errno));
    return false;
}

bool isNullDevice(const struct stat& st)
{
    return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

QString kindName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe (FIFO)");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    return QStringLiteral("not a file or block device");
}

TargetLook refused(const QString& reason)
{
    return TargetLook{TargetKind::Refused, reason};
}

} // namespace

TargetLook lookAtTarget(const QString& path)
{
    const QByteArray name = path.toLocal8Bit();
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0) {
        if (errno != ENOENT)
            return refused(QStringLiteral("it cannot be looked at: %1").arg(systemErrorText(errno)));
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            return refused(QStringLiteral("its folder does not exist"));
        return TargetLook{TargetKind::Missing, {}};
    }
    struct stat st = link;
    const bool isLink = S_ISLNK(link.st_mode);
    // A link is followed only to something that is already there: writing through a dangling
    // link would create a file wherever it points.
    if (isLink && ::stat(name.constData(), &st) != 0)
        return refused(QStringLiteral("it is a symbolic link to nothing"));
    if (S_ISREG(st.st_mode))
        return TargetLook{TargetKind::RegularFile, {}};
    if (S_ISBLK(st.st_mode))
        return TargetLook{TargetKind::BlockDevice, {}};
    if (isNullDevice(st) && !isLink)
        return TargetLook{TargetKind::NullDevice, {}};
    return refused(
        QStringLiteral("it is %1")
            .arg(isLink ? QStringLiteral("a symbolic link to ") + kindName(st.st_mode) : kindName(st.st_mode)));
}

HeldTarget::~HeldTarget()
{
    ::close(m_fd);
}

std::unique_ptr<HeldTarget> HeldTarget::open(const QString& path, TargetKind kind, QString* reason)
{
    if (kind != TargetKind::RegularFile && kind != TargetKind::BlockDevice) {
        *reason = QStringLiteral("it is not a file or block device");
        return nullptr;
    }
    const QByteArray name = path.toLocal8Bit();
    // O_EXCL on a block device claims it: the kernel refuses it while the device is mounted or
    // claimed by another program, and refuses their claims while it is held here.
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (kind == TargetKind::BlockDevice ? O_EXCL : 0);
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        *reason = errno == EBUSY ? QStringLiteral("it is in use (mounted, or held by another program)")
                                 : QStringLiteral("it cannot be opened: %1").arg(systemErrorText(errno));
        return nullptr;
    }
    // The path may have been replaced between the look and the open.
    struct stat st {};
    const bool sameKind =
        ::fstat(fd, &st) == 0 && (kind == TargetKind::RegularFile ? S_ISREG(st.st_mode) : S_ISBLK(st.st_mode));
    if (!sameKind) {
        ::close(fd);
        *reason = QStringLiteral("it changed while it was being opened");
        return nullptr;
    }
    if (!lockExclusively(fd, reason)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<HeldTarget>(new HeldTarget(fd));
}

std::unique_ptr<HeldTarget> HeldTarget::create(const QString& path, QString* reason)
{
    const QByteArray name = path.toLocal8Bit();
    // O_EXCL: never through a link, never onto something another program put there meanwhile.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // Another program may open the new file before the lock is taken; whoever locks it first
        // writes, and the other finds it in use.
        if (!lockExclusively(fd, reason)) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<HeldTarget>(new HeldTarget(fd));
    }
    if (errno != EEXIST) {
        *reason = QStringLiteral("it cannot be created: %1").arg(systemErrorText(errno));
        return nullptr;
    }
    const TargetLook look = lookAtTarget(path);
    if (look.kind == TargetKind::Refused) {
        *reason = look.reason;
        return nullptr;
    }
    return open(path, look.kind, reason);
}

engine::TargetContent HeldTarget::content() const
{
    return engine::checkFileTarget(m_fd);
}

QString HeldTarget::libburnAddress() const
{
    return QStringLiteral("stdio:/dev/fd/%1").arg(m_fd);
}

} // namespace engine::lb
