// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Measuring the chosen image file and the text the status bar shows for it.

#include <QLocale>
#include <QString>

namespace app {

struct ImageSizeInfo {
    bool exists = false; // a regular file (or a link to one) is at the path
    double bytes = 0;    // its size; 0 when there is none
};

ImageSizeInfo measureImage(const QString& path);

// "<sizeLabel> <size in MB, grouped, nearest whole number> <mbText>".
QString imageSizeText(double bytes, const QString& sizeLabel, const QString& mbText, const QLocale& locale = QLocale());

} // namespace app
