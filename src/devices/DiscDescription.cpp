// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/DiscDescription.h"

#include "devices/MediaTypes.h"
#include "i18n/Translate.h"

namespace devices {

// Turns the state of a recorder's disc into the short text for its row. describeDisc queries the
// drive and gathers the answers in a CheckedDisc and a finding; describeCheckedDisc picks the
// words from those two alone. The texts are passed in, so one lookup can serve several workers.
DescriptionTexts lookUpDescriptionTexts()
{
    DescriptionTexts t;
    // The member's initial text serves as the default for its own lookup.
    t.Empty = i18n::Translate(QStringLiteral("Captions3"), QStringLiteral("Empty"), t.Empty);
    t.NoDisc = i18n::Translate(QStringLiteral("Captions3"), QStringLiteral("NoDisc"), t.NoDisc);
    t.NotReady = i18n::Translate(QStringLiteral("Captions4"), QStringLiteral("NotReady"), t.NotReady);
    t.InUse = i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("ListInUse"), t.InUse);
    t.TrayOpen = i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("ListTrayOpen"), t.TrayOpen);
    return t;
}

std::optional<QString> describeCheckedDisc(const burn::CheckedDisc& seen, const engine::DiscFinding& finding,
                                           const DescriptionTexts& texts)
{
    // Readiness is tested first, because describeDisc fills in the media type only for a ready
    // unit.
    if (!seen.ready)
        return finding.kind == engine::DiscFinding::Kind::InUse ? texts.InUse : texts.NotReady;
    if (seen.mediaType == 0)
        return finding.kind == engine::DiscFinding::Kind::TrayOpen ? texts.TrayOpen : texts.NoDisc;
    const QString name = MediaTypeName(seen.mediaType, texts.NoDisc);
    // Only a single track can add "Empty": three tracks, or none, give the bare name.
    if (seen.trackCount != 1)
        return name;
    if (!seen.firstTrackBlank)
        return std::nullopt;
    // A blank track on a disc named "DVD-R" gives "Empty DVD-R".
    if (*seen.firstTrackBlank)
        return texts.Empty + QLatin1Char(' ') + name;
    return name;
}

std::optional<QString> describeDisc(engine::IDeviceX& device, const DescriptionTexts& texts)
{
    burn::CheckedDisc seen;
    seen.ready = engine::fromWordBool(device.IsUnitReady(engine::WordTrue));
    // Each property comes from a media-information object fetched afresh.
    if (seen.ready) {
        seen.mediaType = static_cast<std::int16_t>(device.get_MediaInfo()->get_MediaType());
        if (seen.mediaType != 0)
            seen.trackCount = device.get_MediaInfo()->get_TrackCount();
    }
    if (seen.mediaType != 0 && seen.trackCount == 1) {
        std::shared_ptr<engine::ITrackInfoX> track;
        // A failed call or a null track leaves firstTrackBlank unset, which describeCheckedDisc
        // turns into nullopt.
        if (engine::fromWordBool(device.GetTrackInfo(1, track)) && track)
            seen.firstTrackBlank = engine::fromWordBool(track->get_IsBlank());
    }
    // The device is asked for a finding only when it is not ready or has media type 0; otherwise a
    // default one will do, as it is not read.
    const engine::DiscFinding finding =
        seen.ready && seen.mediaType != 0 ? engine::DiscFinding{} : device.get_Finding();
    return describeCheckedDisc(seen, finding, texts);
}

} // namespace devices
