#pragma once
// The four burn settings and their file, "vantorix.ini" in the user's config folder.

#include <QString>
#include <QStringView>

#include <atomic>
#include <optional>

namespace settings {

// Workers and engine events read these while the options dialog may change them, so each flag
// is read and written as a whole.
struct TBurnSettings {
    std::atomic<bool> Eject{true};
    std::atomic<bool> TestMode{false};
    std::atomic<bool> BufferProtect{true};
    std::atomic<bool> Finalize{true};
};

inline const QString SettingsSection = QStringLiteral("Vantorix - Quorvel");
inline const QString SettingsFileName = QStringLiteral("vantorix.ini");

// The settings file's path: "vantorix.ini" directly in the XDG config folder.
QString settingsFilePath();

// A settings value as an integer: decimal with an optional sign, or hexadecimal after "0x" or
// "0X"; it must fit 32 bits. Anything else is no integer.
std::optional<qint32> parseSettingsInteger(QStringView text);

// Reads the four keys; a missing file, section, key or a value that is no integer gives the
// key's default.
void loadSettingsFile(TBurnSettings& settings, const QString& path);

// Writes the four keys, leaving every other byte of the file as it was, and replaces the file
// atomically. On failure returns false and sets *error to "Unable to write to <path>".
bool saveSettingsFile(const TBurnSettings& settings, const QString& path, QString* error);

} // namespace settings
