// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/BurnSettings.h"

#include "i18n/IniFile.h"
#include "i18n/TextFile.h"
#include "settings/AtomicFile.h"
#include "settings/IniEdit.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

namespace settings {

namespace {

struct Key {
    const char* name;
    std::atomic<bool> TBurnSettings::*field;
    std::optional<bool> FiledSettings::*filed;
    bool defaultValue;
};

// The file's keys in the order they are read and written.
constexpr Key Keys[] = {
    {"Eject", &TBurnSettings::Eject, &FiledSettings::Eject, true},
    {"Finalize", &TBurnSettings::Finalize, &FiledSettings::Finalize, true},
    {"BufferProtect", &TBurnSettings::BufferProtect, &FiledSettings::BufferProtect, true},
    {"TestMode", &TBurnSettings::TestMode, &FiledSettings::TestMode, false},
    {"Verify", &TBurnSettings::Verify, &FiledSettings::Verify, true},
};

int digitValue(QChar c, int base)
{
    int value = -1;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        value = c.unicode() - '0';
    else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        value = c.unicode() - 'a' + 10;
    else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        value = c.unicode() - 'A' + 10;
    return value < base ? value : -1;
}

} // namespace

QString settingsFilePath()
{
    // With no config folder at all the file name stands alone behind its separator.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
        SettingsFileName;
}

std::optional<qint32> parseSettingsInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Hexadecimal covers all 32 bits (0xFFFFFFFF is -1); decimal must fit a signed 32-bit value.
    const qint64 limit = base == 16 ? std::numeric_limits<quint32>::max()
                                    : qint64(std::numeric_limits<qint32>::max()) + (negative ? 1 : 0);
    qint64 value = 0;
    for (const QChar c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    return static_cast<qint32>(static_cast<quint32>(value));
}

FiledSettings loadSettingsFile(TBurnSettings& settings, const QString& path)
{
    const i18n::TextFile file = i18n::readTextFile(path);
    if (file.outcome == i18n::TextFile::Failed)
        qWarning().noquote() << "quorvel: cannot read the settings from" << path << "-" << file.reason
                             << "- the defaults apply, and the file is not written over";
    const i18n::IniFile ini =
        file.outcome == i18n::TextFile::Read ? i18n::IniFile::parse(file.contents) : i18n::IniFile();
    FiledSettings filed;
    for (const Key& key : Keys) {
        bool value = key.defaultValue;
        if (const std::optional<QString> text = ini.value(SettingsSection, QLatin1String(key.name)))
            if (const std::optional<qint32> number = parseSettingsInteger(*text))
                value = *number != 0;
        (settings.*key.field).store(value);
        filed.*key.filed = value;
    }
    return filed;
}

bool saveSettingsFile(const TBurnSettings& settings, const QString& path, QString* error, FiledSettings* filed)
{
    auto fail = [&](const QString& reason) {
        qWarning().noquote() << "quorvel: cannot save the settings to" << path << "-" << reason;
        if (error)
            *error = QStringLiteral("Unable to write to %1").arg(path);
        return false;
    };

    // A symlinked settings file stays a link: the file it points to is the one replaced.
    const QByteArray target = resolveSymlinks(QFile::encodeName(path));
    if (target.isEmpty())
        return fail(QStringLiteral("too many symbolic links"));
    ExistingFile existing;
    QString reason;
    if (!readExistingFile(target, &existing, &reason))
        return fail(reason);

    const i18n::IniFile present = i18n::IniFile::parse(existing.contents);
    std::vector<IniAssignment> assignments;
    std::vector<std::pair<const Key*, bool>> written;
    for (const Key& key : Keys) {
        const bool value = (settings.*key.field).load();
        const bool unchangedHere = filed && (filed->*key.filed) == value;
        if (unchangedHere && present.entry(SettingsSection, QLatin1String(key.name)))
            continue;
        assignments.push_back({QLatin1String(key.name), value ? QStringLiteral("1") : QStringLiteral("0")});
        written.emplace_back(&key, value);
    }
    const QByteArray contents = setIniValues(existing.contents, SettingsSection, assignments);

    // With nothing to change the file stays as it is, down to its time stamp.
    if (!existing.exists || contents != existing.contents) {
        // A fresh account may not have its config folder yet.
        const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
        if (!existing.exists && !createMissingFolders(folder, &reason))
            return fail(reason);
        const std::optional<FileAttributes> attributes =
            existing.exists ? std::optional<FileAttributes>(existing.attributes) : newFileAttributes(folder);
        if (!replaceFileAtomically(target, contents, attributes, &reason))
            return fail(reason);
    }
    if (filed)
        for (const auto& [key, value] : written)
            filed->*key->filed = value;
    return true;
}

} // namespace settings
