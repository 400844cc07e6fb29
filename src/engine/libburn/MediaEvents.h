// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What tells that the disc in a recorder may have changed, as plain functions: the kernel's
// media-change events as udev reports them, a look at an optical drive that takes no lock
// (CDROM_DRIVE_STATUS and CDROM_MEDIA_CHANGED on a read-only, non-blocking descriptor: no
// exclusive open, no SCSI reservation, no tray lock), and what stat() tells of a
// pseudo-recorder's target. RemoteMediaWatch.h and the helper's watch command are built on them.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace engine::lb {

// One uevent as udev hands it over.
struct UdevEvent {
    QByteArray action;    // "change"
    QByteArray subsystem; // "block"
    QByteArray devnode;   // "/dev/sr0"
    dev_t devnum = 0;
    bool mediaChange = false;  // DISK_MEDIA_CHANGE=1
    bool ejectRequest = false; // DISK_EJECT_REQUEST=1 (the drive's button pressed)
};

// A watched drive's node, symbolic links resolved (/dev/cdrom -> /dev/sr0), and its device
// number (0 when the node cannot be looked at).
struct WatchedNode {
    QByteArray path;
    dev_t devnum = 0;
};
WatchedNode resolveNode(const QString& address);

// A "change" of a block device that says media changed or eject requested, for this drive's
// node (by its path or its device number).
bool udevEventConcerns(const UdevEvent& event, const WatchedNode& node);

// One look at an optical drive.
struct DriveStatus {
    int status = 0;            // CDS_NO_INFO, CDS_NO_DISC, CDS_TRAY_OPEN, ... or -errno
    bool mediaChanged = false; // CDROM_MEDIA_CHANGED said so since the last look (by anyone)
};
DriveStatus probeDriveStatus(const QByteArray& node);
bool driveStatusChanged(const DriveStatus& before, const DriveStatus& after);

// A pseudo-recorder's target as stat() sees it (links followed).
struct TargetStamp {
    bool exists = false;
    mode_t type = 0; // S_IFREG, S_IFBLK, ...
    dev_t device = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
    bool empty = false; // a regular file of 0 bytes
    // The change time of the folder that holds it: a target made and taken away again between
    // two looks (a copy written and moved away within one poll) leaves its trace there.
    std::int64_t folderChangedNs = 0;
};
TargetStamp stampTarget(const QString& path);
// A new disc: the target appeared, vanished, was replaced by another file, or was emptied. A
// write that fills it is no change. A missing target whose folder changed meanwhile may have
// come and gone since the last look: a new blank disc, however short its absence.
bool targetChanged(const TargetStamp& before, const TargetStamp& after);

} // namespace engine::lb
