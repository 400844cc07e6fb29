// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/MediaTypes.h"

#include <array>

namespace devices {

// Uses the code itself as the index into a fixed name table, after answering the two codes that
// have no table entry.
QString MediaTypeName(std::int16_t code, const QString& noDiscText)
{
    // Position is the code, so 14 gives "BD-R"; the nullptr only holds place 0.
    static const std::array<const char*, 17> names = {
        nullptr, "DVD-ROM", "DVD-RAM",  "DVD-R",      "DVD-RW",     "DVD+RW", "DVD+R", "DVD-R DL", "DVD+R DL",
        "CD-RW", "CD-R",    "HD DVD-R", "HD DVD-RAM", "HD DVD-ROM", "BD-R",   "BD-RE", "BD-ROM",
    };
    if (code == 0)
        return noDiscText;
    if (code == 255)
        return QStringLiteral("CD-ROM");
    if (code > 0 && code < static_cast<int>(names.size()))
        return QLatin1String(names.at(static_cast<std::size_t>(code)));
    return {};
}

} // namespace devices
