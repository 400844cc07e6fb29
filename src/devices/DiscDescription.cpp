// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/DiscDescription.h"

#include "devices/MediaTypes.h"
#include "i18n/Translate.h"

namespace devices {

DescriptionTexts lookUpDescriptionTexts()
{
    DescriptionTexts t;
    t.Empty = i18n::Translate(QStringLiteral("Captions3"), QStringLiteral("Empty"), t.Empty);
    t.NoDisc = i18n::Translate(QStringLiteral("Captions3"), QStringLiteral("NoDisc"), t.NoDisc);
    t.NotReady = i18n::Translate(QStringLiteral("Captions4"), QStringLiteral("NotReady"), t.NotReady);
    t.InUse = i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("ListInUse"), t.InUse);
    t.TrayOpen = i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("ListTrayOpen"), t.TrayOpen);
    return t;
}

std::optional<QString> describeDisc(engine::IDeviceX& device, const DescriptionTexts& texts)
{
    if (!engine::fromWordBool(device.IsUnitReady(engine::WordTrue)))
        return device.get_Finding().kind == engine::DiscFinding::Kind::InUse ? texts.InUse : texts.NotReady;
    // Each property comes from a media-information object fetched afresh.
    const auto mediaType = static_cast<std::int16_t>(device.get_MediaInfo()->get_MediaType());
    if (mediaType == 0)
        return device.get_Finding().kind == engine::DiscFinding::Kind::TrayOpen ? texts.TrayOpen : texts.NoDisc;
    const QString name = MediaTypeName(mediaType, texts.NoDisc);
    if (device.get_MediaInfo()->get_TrackCount() != 1)
        return name;
    std::shared_ptr<engine::ITrackInfoX> track;
    if (!engine::fromWordBool(device.GetTrackInfo(1, track)) || !track)
        return std::nullopt;
    if (engine::fromWordBool(track->get_IsBlank()))
        return texts.Empty + QLatin1Char(' ') + name;
    return name;
}

} // namespace devices
