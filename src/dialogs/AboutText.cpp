// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/AboutText.h"

#include "app/compiled.h"
#include "i18n/Translate.h"

#include <QDate>
#include <QStringList>

namespace dialogs {

// Puts the about box's text together on each call from build constants and translated labels.
// versionText asks for the date without naming a locale, so its format follows the default QLocale
// rather than the language file.
QString buildDateText(const QLocale& locale)
{
    const QDate built(compiled::BuildYear, compiled::BuildMonth, compiled::BuildDay);
    return locale.toString(built, QLocale::ShortFormat);
}

QString versionText()
{
    using i18n::Translate;
    const QString version =
        Translate(QStringLiteral("Welcome About"), QStringLiteral("Version"), QStringLiteral("Version"));
    const QString compiledOn =
        Translate(QStringLiteral("v4.0"), QStringLiteral("Compiled"), QStringLiteral("Compiled on"));
    const QString copyright =
        Translate(QStringLiteral("Welcome About"), QStringLiteral("Copyright"), QStringLiteral("Copyright"));
    const QString reserved =
        Translate(QStringLiteral("Welcome About"), QStringLiteral("Reserved"), QStringLiteral("All rights reserved."));
    const QStringList lines = {
        version + QStringLiteral(": ") + compiled::ProductVersion,
        compiledOn + QLatin1Char(' ') + buildDateText(),
        QString(),
        copyright + QLatin1Char(' ') + QChar(0x00A9) + QLatin1Char(' ') + QString::number(CopyrightYear) +
            QLatin1Char(' ') + CopyrightHolder + QStringLiteral(". "),
        reserved,
    };
    return lines.join(QLatin1Char('\r'));
}

} // namespace dialogs
