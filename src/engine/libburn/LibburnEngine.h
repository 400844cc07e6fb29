// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The real engine on libburn: the machine's optical recorders plus one file-backed
// pseudo-recorder for each path given (QUORVEL_STDIO_DRIVES, separated by ':').
//
// What the engine's values mean here:
// - ScanDevices(false) lists the recorders, reusing the optical drives found by an earlier scan
//   (the first call scans the bus); ScanDevices(true) scans the bus afresh, e.g. for a drive
//   plugged in since. Both look at the pseudo-recorders again. A scan is refused (false) while a
//   write runs. Recorders are numbered in that order: optical drives first, then pseudo-recorders
//   in the order given (a path named twice counts once); get_DeviceIndex is that number.
// - Names: "<vendor> <product> (<device>)", e.g. "HL-DT-ST DVDRAM GH24NSD1 (/dev/sr0)"; a
//   pseudo-recorder carries libburn's model name and its path, "YOYODYNE WARP DRIVE (/tmp/d1)"
//   ("YOYODYNE BLACKHOLE" for /dev/null and other write-only targets).
// - get_CanWritePrimary: the drive writes DVD or BD media; get_CanWriteSecondary: it writes CD
//   media. Pseudo-recorders write "DVD" (primary) and are always listed, usable or not.
// - IsUnitReady(wait): the drive can be opened now, is idle, and knows what it holds (no disc
//   counts as ready: the media type then says 0). With wait, a drive still settling (spinning
//   up) is given up to 10 seconds. A pseudo-recorder is ready when its path is missing (in a
//   folder that exists), a regular file, a block device that can be held exclusively (not
//   mounted, not claimed by another program) or /dev/null, and no other program holds its lock
//   (PseudoTarget.h); a symbolic link counts only when it leads to an existing file or block device. Anything else (other character devices, pipes,
//   sockets, folders, dangling links) is never written; the reason goes to standard error.
// - Media types follow the MMC profile; a pseudo-recorder reads as a DVD-R (3). A pseudo-
//   recorder and an overwriteable medium (DVD+RW, DVD-RAM, BD-RE, DVD-RW restricted overwrite)
//   are blank only when they provably hold nothing: missing, zero bytes long, unformatted, or
//   empty by the rule of engine/TargetContent.h (libblkid finds nothing, and what it cannot vouch
//   for reads back as zeros); any other content, and a failed read, is data. get_Finding names
//   what was found.
//   The target is checked again, on the descriptor that is then written, when a write starts.
//   Tracks: a blank disc is one blank track whose free blocks are the capacity; an appendable one its recorded tracks plus one blank track; a closed one its
//   recorded tracks. See DiscLayout.h.
// - ReserveDevice opens (grabs) the drive for this program now, which also locks its tray;
//   ReleaseDevice lets go of it (not while it writes). OpenTray and CloseTray move the tray;
//   on pseudo-recorders they do nothing and succeed. Release and the trays are carried out by the
//   engine thread, in order with the recorder's other operations, and return at once. A drive no
//   handle refers to any more is let go as well.
// - Write mode 5 (the only one): the image file as one data track; libburn picks track-at-once
//   or disc-at-once for the medium. TestWrite is libburn's simulation (refused, with a message,
//   on media that cannot simulate); Finalize off leaves the disc open for more sessions where the
//   medium allows it; buffer-underrun protection is libburn's underrun-proof option (CD only).
//   The target receives the image, its last block padded with zeros to 2048 bytes if it is not
//   whole (ISO images are).
// - Events come from the engine's own thread: OnWriteStatus 3 with the percentage while data is
//   written, 4 while the track and session are closed (pseudo-recorders: the data is forced to
//   the storage), then 9 (completed), 10 (cancelled) or 11 (failed, after OnWriteError with the
//   text). Only a write whose whole image reached libburn can end with 9.
// - WatchMedia: optical recorders are watched by a recorder helper each (udev's media-change
//   events, and every 2 seconds the drive's status asked without taking the drive);
//   pseudo-recorders by a stat() of their target every 2 seconds. See RemoteMediaWatch.h.

#include "engine/Engine.h"

#include <QStringList>

#include <chrono>

namespace engine {

struct LibburnEngineOptions {
    // Off in tests: a recorder of the machine running them must not join in.
    bool scanOpticalDrives = true;
    // Feed pseudo-recorders through the read-ahead buffer too, as optical drives are (for
    // measurements and tests of that path).
    bool fifoForPseudoRecorders = false;
    int fifoBytes = 8 * 1024 * 1024;
    // How long a write may take to end after it was asked to cancel before its helper is
    // killed; 0 keeps the default (30 seconds).
    std::chrono::milliseconds cancelDeadline{0};
};

// On failure (libburn cannot start) returns nullptr and sets *reason.
std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, QString* reason);
std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, const LibburnEngineOptions& options,
                                                 QString* reason);

} // namespace engine
