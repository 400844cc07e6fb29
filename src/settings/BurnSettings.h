// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The five burn settings and their file, "vantorix.ini" in the user's config folder.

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
    std::atomic<bool> Verify{true};
};

// The value of each key as this copy of the program last read it from the file or wrote it there;
// empty while unknown. A setting that still holds that value was not changed here, and a save
// keeps what the file holds for it now: another copy may have changed it meanwhile.
struct FiledSettings {
    std::optional<bool> Eject;
    std::optional<bool> TestMode;
    std::optional<bool> BufferProtect;
    std::optional<bool> Finalize;
    std::optional<bool> Verify;
};

inline const QString SettingsSection = QStringLiteral("Vantorix - Quorvel");
inline const QString SettingsFileName = QStringLiteral("vantorix.ini");

// The settings file's path: "vantorix.ini" directly in the XDG config folder.
QString settingsFilePath();

// A settings value as an integer: decimal with an optional sign, or hexadecimal after "0x" or
// "0X"; it must fit 32 bits. Anything else is no integer.
std::optional<qint32> parseSettingsInteger(QStringView text);

// Reads the five keys (Eject, Finalize, BufferProtect, TestMode, Verify); a missing or unreadable
// file, section, key or a value that is no integer gives the key's default. Returns what was
// taken as the file's values.
FiledSettings loadSettingsFile(TBurnSettings& settings, const QString& path);

// Writes the keys, leaving every other byte of the file as it was, and replaces the file
// atomically, keeping its owner, group and permissions. With filed, a key whose setting still
// holds its filed value keeps the file's own value, and filed then records what was written;
// without it all five are written. A file that cannot be read whole is never written over. On
// failure returns false and sets *error to "Unable to write to <path>".
bool saveSettingsFile(const TBurnSettings& settings, const QString& path, QString* error,
                      FiledSettings* filed = nullptr);

} // namespace settings
