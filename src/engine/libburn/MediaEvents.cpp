// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/MediaEvents.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::lb {

WatchedNode resolveNode(const QString& address)
{
    WatchedNode node;
    const QByteArray given = address.toLocal8Bit();
    char resolved[PATH_MAX];
    // When the path cannot be resolved, for instance because the node is missing, the address is
    // kept as given and can still match an event by name.
    node.path = ::realpath(given.constData(), resolved) ? QByteArray(resolved) : given;
    struct stat st {};
    // st_rdev names a device only for block and character nodes; for anything else devnum stays 0,
    // which turns off matching by number.
    if (::stat(node.path.constData(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)))
        node.devnum = st.st_rdev;
    return node;
}

bool udevEventConcerns(const UdevEvent& event, const WatchedNode& node)
{
    if (event.action != "change" || event.subsystem != "block" || !(event.mediaChange || event.ejectRequest))
        return false;
    // Without the test for 0, an event that carries no number would match every node whose number
    // is unknown.
    if (node.devnum != 0 && event.devnum == node.devnum)
        return true;
    return !event.devnode.isEmpty() && event.devnode == node.path;
}

DriveStatus probeDriveStatus(const QByteArray& node)
{
    DriveStatus result;
    // O_NONBLOCK lets the open succeed on an empty drive or an open tray, which is just what has
    // to be observed.
    const int fd = ::open(node.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.status = -errno;
        return result;
    }
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    // Errors are stored negated to keep them apart from the CDS_ values, which are not negative.
    // errno is read here because the next ioctl may overwrite it.
    result.status = status < 0 ? -errno : status;
    result.mediaChanged = ::ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1;
    ::close(fd);
    return result;
}

bool driveStatusChanged(const DriveStatus& before, const DriveStatus& after)
{
    // The flag catches a disc swapped between two looks that both report a disc present. Only the
    // later look's flag counts; the earlier one belonged to the comparison before.
    return after.mediaChanged || before.status != after.status;
}

TargetStamp stampTarget(const QString& path)
{
    TargetStamp stamp;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // The folder is looked at first, so its change time is recorded even when the target is
    // missing and the function returns early.
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st) == 0)
        stamp.folderChangedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    if (::stat(native.constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.type = st.st_mode & S_IFMT;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.rdev = st.st_rdev;
    stamp.empty = S_ISREG(st.st_mode) && st.st_size == 0;
    return stamp;
}

bool targetChanged(const TargetStamp& before, const TargetStamp& after)
{
    if (before.exists != after.exists)
        return true;
    // Missing both times: the folder's change time is the only evidence left. Any other change in
    // that folder also counts, so this can report a change that did not concern the target.
    if (!after.exists)
        return after.folderChangedNs != before.folderChangedNs;
    if (before.type != after.type || before.device != after.device || before.inode != after.inode ||
        before.rdev != after.rdev)
        return true;
    // Only the step to empty counts: 4096 bytes to 0 is a change, while 0 to 4096 and 0 to 0 are
    // not.
    return after.empty && !before.empty;
}

} // namespace engine::lb
