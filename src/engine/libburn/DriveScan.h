// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Finding recorders: libburn's bus scan for optical drives, and a look at each configured
// pseudo-recorder path. Both expect the libburn lock to be held; the bus scan also expects that
// no libburn drive object exists (libburn refuses to rescan otherwise).

#include "engine/libburn/DriveRecord.h"

#include <QStringList>

#include <vector>

namespace engine::lb {

// The optical drives on the machine, each let go again after its properties were read.
// On failure returns what was found and sets *error.
std::vector<DriveIdentity> scanOpticalDrives(MessagePump& pump, QString* error);

// The pseudo-recorder for `path`. Named "<vendor> <product> (<path>)" after what libburn reports
// for it ("YOYODYNE WARP DRIVE" for a file or block device, "YOYODYNE BLACKHOLE" for a
// sequential target such as /dev/null), or "Pseudo-recorder (<path>)" when its folder is missing
// or the path names something that is never written (see PseudoTarget.h).
// Adds the optical drives that libburn's scan passed over because it could not open them (busy,
// or their disc mounted): /dev/sr0 to /dev/sr31 that exist and are not in `found`.
void addBusyOpticalDrives(std::vector<DriveIdentity>& found);

DriveIdentity probePseudoRecorder(MessagePump& pump, const QString& path);

// The configured paths made absolute and freed of repeats (the same file named twice would
// otherwise be written twice at once). Paths of `opticalAddresses` are left out.
QStringList normalisePseudoPaths(const QStringList& paths, const QStringList& opticalAddresses);

} // namespace engine::lb
