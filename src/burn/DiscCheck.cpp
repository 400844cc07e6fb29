// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/DiscCheck.h"

namespace burn {

namespace {

DiscVerdict judgeDisc(engine::IDeviceX& device, double imageSizeBytes, std::int64_t* freeBytes)
{
    if (freeBytes)
        *freeBytes = -1;
    if (!engine::fromWordBool(device.IsUnitReady(engine::WordTrue)))
        return DiscVerdict::DriveNotReady;
    if (device.get_MediaInfo()->get_MediaType() == 0)
        return DiscVerdict::NoDisc;

    const std::int16_t trackCount = device.get_MediaInfo()->get_TrackCount();
    double freeBlocks = 0;
    bool fit = trackCount >= 1;
    for (std::int16_t t = 1; t >= 1 && t <= trackCount; ++t) {
        std::shared_ptr<engine::ITrackInfoX> track;
        if (!engine::fromWordBool(device.GetTrackInfo(t, track)) || !track)
            continue;
        const bool blank = engine::fromWordBool(track->get_IsBlank());
        if (blank)
            freeBlocks += track->get_FreeBlocks();
        if (t == trackCount)
            fit = trackCount == 1 && blank;
    }
    if (freeBytes)
        *freeBytes = static_cast<std::int64_t>(freeBlocks) * 2048;
    if (!fit)
        return DiscVerdict::NotEmpty;
    if (freeBlocks * 2048.0 < imageSizeBytes)
        return DiscVerdict::NotEnoughSpace;
    return DiscVerdict::Fit;
}

} // namespace

DiscVerdict checkDisc(engine::IDeviceX& device, double imageSizeBytes, std::int64_t* freeBytes,
                      engine::DiscFinding* finding)
{
    const DiscVerdict verdict = judgeDisc(device, imageSizeBytes, freeBytes);
    if (finding)
        *finding = verdict == DiscVerdict::Fit ? engine::DiscFinding{} : device.get_Finding();
    return verdict;
}

} // namespace burn
