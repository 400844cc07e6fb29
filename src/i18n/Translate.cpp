// SPDX-License-Identifier: GPL-2.0-or-later
#include "i18n/Translate.h"

#include "i18n/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>

namespace i18n {

QString findLanguageFile()
{
    const QString dir = platform::executableDir();
    // The listing's own order decides, unsorted, and folders and hidden entries count too.
    QDirIterator it(dir, {QStringLiteral("*.lng")},
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!it.hasNext())
        return {};
    it.next();
    return QDir(dir).filePath(it.fileName());
}

QString Translate(const QString& section, const QString& key, const QString& defaultText)
{
    const QString file = findLanguageFile();
    if (file.isEmpty())
        return defaultText;
    return IniFile::load(file).value(section, key, defaultText);
}

} // namespace i18n
