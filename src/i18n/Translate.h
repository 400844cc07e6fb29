// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text lookup in the language file: the first "*.lng" entry that an unsorted listing of the
// executable's folder yields (hidden entries and folders included). No cache and no state:
// every call searches and reads afresh, and any thread may call it.

#include <QString>

namespace i18n {

QString Translate(const QString& section, const QString& key, const QString& defaultText);

// The language file that Translate would read now, or an empty string when there is none.
QString findLanguageFile();

} // namespace i18n
