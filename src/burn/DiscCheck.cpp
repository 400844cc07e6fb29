// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/DiscCheck.h"

namespace burn {

namespace {

// The first check that fails decides the verdict, and seen is filled on the way, so after an early
// return its later fields keep their defaults.
DiscVerdict judgeDisc(engine::IDeviceX& device, double imageSizeBytes, std::int64_t* freeBytes, CheckedDisc& seen)
{
    // Stays -1 if the drive or disc check returns early or an engine call throws, so 0 means a
    // disc without free space.
    if (freeBytes)
        *freeBytes = -1;
    if (!engine::fromWordBool(device.IsUnitReady(engine::WordTrue)))
        return DiscVerdict::DriveNotReady;
    seen.ready = true;
    seen.mediaType = static_cast<std::int16_t>(device.get_MediaInfo()->get_MediaType());
    if (seen.mediaType == 0)
        return DiscVerdict::NoDisc;

    const std::int16_t trackCount = device.get_MediaInfo()->get_TrackCount();
    seen.trackCount = trackCount;
    double freeBlocks = 0;
    bool fit = trackCount >= 1;
    // The t >= 1 test ends the loop should the 16-bit counter wrap to negative after 32767.
    for (std::int16_t t = 1; t >= 1 && t <= trackCount; ++t) {
        std::shared_ptr<engine::ITrackInfoX> track;
        if (!engine::fromWordBool(device.GetTrackInfo(t, track)) || !track)
            continue;
        const bool blank = engine::fromWordBool(track->get_IsBlank());
        if (t == 1 && trackCount == 1)
            seen.firstTrackBlank = blank;
        if (blank)
            freeBlocks += track->get_FreeBlocks();
        if (t == trackCount)
            fit = trackCount == 1 && blank;
    }
    // Set before the last two verdicts, so a refused disc reports its space too.
    if (freeBytes)
        *freeBytes = static_cast<std::int64_t>(freeBlocks) * 2048;
    if (!fit)
        return DiscVerdict::NotEmpty;
    // An exact match fits: 1000 blocks hold an image of 2048000 bytes, but not one byte more.
    if (freeBlocks * 2048.0 < imageSizeBytes)
        return DiscVerdict::NotEnoughSpace;
    return DiscVerdict::Fit;
}

} // namespace

DiscVerdict checkDisc(engine::IDeviceX& device, double imageSizeBytes, std::int64_t* freeBytes,
                      engine::DiscFinding* finding, CheckedDisc* seen)
{
    CheckedDisc own;
    const DiscVerdict verdict = judgeDisc(device, imageSizeBytes, freeBytes, seen ? *seen : own);
    // A fit disc clears what an earlier check may have left here.
    if (finding)
        *finding = verdict == DiscVerdict::Fit ? engine::DiscFinding{} : device.get_Finding();
    return verdict;
}

} // namespace burn
