// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The checks a recorder and its disc must pass before an image is written to it.

#include "engine/Engine.h"

#include <cstdint>
#include <optional>

namespace burn {

enum class DiscVerdict { Fit, DriveNotReady, NoDisc, NotEmpty, NotEnoughSpace };

// What the check saw of the disc, enough to describe it as the recorder list does.
struct CheckedDisc {
    bool ready = false;
    std::int16_t mediaType = 0;
    std::int16_t trackCount = 0;
    std::optional<bool> firstTrackBlank; // nullopt: not read (more tracks) or unreadable
};

// Asks the drive (engine calls: run it off the UI thread). A disc is fit when it reports
// exactly one track, that track is blank, and its free blocks hold imageSizeBytes. A track
// whose information cannot be read adds no space. Engine errors propagate. For a disc or drive
// that is not fit, *finding gets what the engine found out about it (what the disc holds, an
// open tray).
DiscVerdict checkDisc(engine::IDeviceX& device, double imageSizeBytes, std::int64_t* freeBytes = nullptr,
                      engine::DiscFinding* finding = nullptr, CheckedDisc* seen = nullptr);

} // namespace burn
