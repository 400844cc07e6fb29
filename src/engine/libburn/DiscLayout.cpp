// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/DiscLayout.h"

#include <algorithm>
#include <limits>

namespace engine::lb {

// Several profiles may share one code, as 0x13 and 0x14 both give DvdRw. An unknown profile gives
// Unnamed (-1) and not NoDisc (0), so a medium that is present is not mistaken for an empty drive.
std::int32_t mediaTypeForProfile(int profile)
{
    switch (profile) {
    case 0x00: return media::NoDisc;
    case 0x08: return media::CdRom;
    case 0x09: return media::CdR;
    case 0x0A: return media::CdRw;
    case 0x10: return media::DvdRom;
    case 0x11: return media::DvdR;
    case 0x12: return media::DvdRam;
    case 0x13:
    case 0x14: return media::DvdRw;
    case 0x15:
    case 0x16: return media::DvdRDl;
    case 0x1A: return media::DvdPlusRw;
    case 0x1B: return media::DvdPlusR;
    case 0x2B: return media::DvdPlusRDl;
    case 0x40: return media::BdRom;
    case 0x41:
    case 0x42: return media::BdR;
    case 0x43: return media::BdRe;
    case 0x50: return media::HdDvdRom;
    case 0x51: return media::HdDvdR;
    case 0x52: return media::HdDvdRam;
    case 0xFFFF: return media::PseudoRecorder;
    default: return media::Unnamed;
    }
}

// A partial block is dropped: 5000 bytes give 2 blocks. The cap is applied in 64 bits, before the
// cast, so a huge value cannot wrap to a negative count.
std::int32_t blocksFromBytes(std::int64_t bytes)
{
    if (bytes <= 0)
        return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(bytes / 2048, std::numeric_limits<std::int32_t>::max()));
}

DiscLayout layoutFor(const DiscFacts& facts)
{
    DiscLayout layout;
    layout.finding = facts.finding;
    if (facts.state == DiscState::Empty || facts.state == DiscState::Unready)
        return layout; // no disc (or none that answers): media type 0, no tracks
    layout.mediaType = facts.pseudoRecorder ? media::PseudoRecorder : mediaTypeForProfile(facts.profile);
    const TrackState blankTrack{true, blocksFromBytes(facts.freeBytes)};
    const TrackState recordedTrack{false, 0};
    // At least one, so that an appendable or full disc whose count came back as 0 still shows a
    // recorded track.
    const auto recorded = static_cast<std::size_t>(std::max(facts.recordedTracks, 1));

    // Decided before the switch: for a pseudo-recorder that has a medium, only holdsData counts,
    // whatever the state says.
    if (facts.pseudoRecorder) {
        layout.tracks.push_back(facts.holdsData ? recordedTrack : blankTrack);
        return layout;
    }
    switch (facts.state) {
    case DiscState::Blank: layout.tracks.push_back(blankTrack); break;
    case DiscState::Overwriteable: layout.tracks.push_back(facts.holdsData ? recordedTrack : blankTrack); break;
    case DiscState::Appendable:
        // With 3 recorded tracks this gives 4 entries; the blank one comes last and alone carries
        // the free blocks.
        layout.tracks.assign(recorded, recordedTrack);
        layout.tracks.push_back(blankTrack);
        break;
    case DiscState::Full: layout.tracks.assign(recorded, recordedTrack); break;
    default:
        // A disc libburn cannot write: one recorded track, so that it is never taken as blank.
        layout.tracks.push_back(recordedTrack);
        break;
    }
    return layout;
}

} // namespace engine::lb
