// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/ImageSize.h"

#include <QFileInfo>

#include <cmath>

namespace app {

// Measures a file and formats a size for display. An empty path, a missing file and a directory
// all give exists false and 0 bytes.
ImageSizeInfo measureImage(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return {};
    return {true, static_cast<double>(info.size())};
}

QString imageSizeText(double bytes, const QString& sizeLabel, const QString& mbText, const QLocale& locale)
{
    const double megabytes = bytes / 1024.0 / 1024.0;
    // Changes a copy, to force grouping on: 4,700,000,000 bytes make 4482.27, shown as "4,482" in
    // US English.
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return sizeLabel + QLatin1Char(' ') + grouped.toString(std::round(megabytes), 'f', 0) + QLatin1Char(' ') + mbText;
}

} // namespace app
