// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the about box says: the maker's details and the five-line version text.

#include <QLocale>
#include <QString>

namespace dialogs {

// The maker's details shown and opened by the about box.
inline const QString MakerWebAddress = QStringLiteral("https://quorvel.example.org");
inline const QString CopyrightHolder = QStringLiteral("Quorvel developers");
inline constexpr int CopyrightYear = 2012;

// The build date from the three build numbers, in the locale's short date format.
QString buildDateText(const QLocale& locale = QLocale());

// Version, build date, an empty line, the copyright notice and the reservation, joined by a
// single carriage return. Texts come from the language file or their English defaults.
QString versionText();

} // namespace dialogs
