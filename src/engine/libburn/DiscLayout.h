// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the engine reports about the disc in a drive: the media type code the program names, and
// the tracks with their blank state and free blocks, decided from the facts libburn and the
// medium give. Plain logic, so that every kind of disc can be checked without a drive.
//
// The shape follows what the program's disc check accepts: a blank disc is one blank track whose
// free blocks are the capacity; an appendable disc has its recorded tracks plus one blank track;
// a closed disc has only recorded tracks. libburn calls overwriteable media (DVD+RW, DVD-RAM,
// DVD-RW in restricted overwrite, BD-RE) and every pseudo-recorder blank even when they hold
// data, so such a medium is reported as one recorded track unless it provably holds nothing
// (PseudoTarget.h states the rule; overwriteable optical media follow the same one).

#include "engine/Engine.h"

#include <cstdint>
#include <vector>

namespace engine::lb {

// Media type codes of the program's media type table.
namespace media {
inline constexpr std::int32_t NoDisc = 0;
inline constexpr std::int32_t DvdRom = 1;
inline constexpr std::int32_t DvdRam = 2;
inline constexpr std::int32_t DvdR = 3;
inline constexpr std::int32_t DvdRw = 4;
inline constexpr std::int32_t DvdPlusRw = 5;
inline constexpr std::int32_t DvdPlusR = 6;
inline constexpr std::int32_t DvdRDl = 7;
inline constexpr std::int32_t DvdPlusRDl = 8;
inline constexpr std::int32_t CdRw = 9;
inline constexpr std::int32_t CdR = 10;
inline constexpr std::int32_t HdDvdR = 11;
inline constexpr std::int32_t HdDvdRam = 12;
inline constexpr std::int32_t HdDvdRom = 13;
inline constexpr std::int32_t BdR = 14;
inline constexpr std::int32_t BdRe = 15;
inline constexpr std::int32_t BdRom = 16;
inline constexpr std::int32_t CdRom = 255;
// A medium the table has no name for (libburn profiles such as "removable disk").
inline constexpr std::int32_t Unnamed = -1;
// A pseudo-recorder reads as a DVD-R: a write-once disc, blank until something is written to
// its file, which is how the program treats it (a written one is refused, never overwritten).
inline constexpr std::int32_t PseudoRecorder = DvdR;
} // namespace media

// libburn's MMC profile number (burn_disc_get_profile) as a media type code.
std::int32_t mediaTypeForProfile(int profile);

enum class DiscState { Empty, Blank, Appendable, Full, Overwriteable, Unready, Unsuitable };

struct DiscFacts {
    bool pseudoRecorder = false;
    DiscState state = DiscState::Empty;
    int profile = 0;
    int recordedTracks = 0; // tracks in the table of contents (appendable and full discs)
    bool holdsData = false; // overwriteable media and pseudo-recorders: see above
    std::int64_t freeBytes = 0;
    DiscFinding finding; // what the emptiness check found, why there is no disc
};

struct TrackState {
    bool blank = false;
    std::int32_t freeBlocks = 0; // 2048-byte blocks
};

struct DiscLayout {
    std::int32_t mediaType = media::NoDisc;
    std::vector<TrackState> tracks;
    DiscFinding finding;
};

DiscLayout layoutFor(const DiscFacts& facts);

// Free bytes as 2048-byte blocks, capped to what a 32-bit count holds.
std::int32_t blocksFromBytes(std::int64_t bytes);

} // namespace engine::lb
