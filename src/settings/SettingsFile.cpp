#include "settings/BurnSettings.h"

#include "i18n/IniFile.h"
#include "settings/AtomicFile.h"
#include "settings/IniEdit.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

namespace settings {

namespace {

struct Key {
    const char* name;
    std::atomic<bool> TBurnSettings::*field;
    bool defaultValue;
};

// The file's keys in the order they are read and written.
constexpr Key Keys[] = {
    {"Eject", &TBurnSettings::Eject, true},
    {"Finalize", &TBurnSettings::Finalize, true},
    {"BufferProtect", &TBurnSettings::BufferProtect, true},
    {"TestMode", &TBurnSettings::TestMode, false},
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
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + SettingsFileName;
}

std::optional<qint32> parseSettingsInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == QLatin1Char('0') && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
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

void loadSettingsFile(TBurnSettings& settings, const QString& path)
{
    const i18n::IniFile ini = i18n::IniFile::load(path);
    for (const Key& key : Keys) {
        bool value = key.defaultValue;
        if (const std::optional<QString> text = ini.value(SettingsSection, QLatin1String(key.name)))
            if (const std::optional<qint32> number = parseSettingsInteger(*text))
                value = *number != 0;
        (settings.*key.field).store(value);
    }
}

bool saveSettingsFile(const TBurnSettings& settings, const QString& path, QString* error)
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

    std::vector<IniAssignment> assignments;
    for (const Key& key : Keys)
        assignments.push_back({QLatin1String(key.name),
                               (settings.*key.field).load() ? QStringLiteral("1") : QStringLiteral("0")});
    const QByteArray contents = setIniValues(existing.contents, SettingsSection, assignments);

    if (!existing.exists) {
        // A fresh account may not have its config folder yet.
        const QString folder = QFileInfo(QFile::decodeName(target)).absolutePath();
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    const std::optional<unsigned> permissions =
        existing.exists ? std::optional<unsigned>(existing.permissions) : std::nullopt;
    if (!replaceFileAtomically(target, contents, permissions, &reason))
        return fail(reason);
    return true;
}

} // namespace settings
