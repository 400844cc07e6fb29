// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's one INI reader, used for language files, the settings file and the simulation
// file. It follows the rules of the platform reader the files were written for:
// - section and key names match without regard to letter case; the first occurrence wins;
// - blanks around section names, keys and values are removed;
// - one pair of enclosing quotation marks (single or double) is dropped from a value;
// - a value is returned with at most MaxValueLength characters;
// - a key present with an empty value yields an empty text, not the default;
// - lines starting with ';' are comments.
// Text is UTF-8 (with or without byte-order mark) or UTF-16 with a byte-order mark; a file that
// is not valid UTF-8 and has no UTF-16 mark is read as Latin-1. It never throws.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace i18n {

class IniFile {
public:
    static constexpr int MaxValueLength = 2047;

    struct Entry {
        QString key;   // as written in the file, trimmed
        QString value; // trimmed, quotes dropped, capped
        int line = 0;  // 1-based line number in the file
    };
    struct Section {
        QString name; // as written in the file, trimmed
        int line = 0;
        std::vector<Entry> entries;
    };

    // A line the reader passed over although it was neither blank nor a comment. Language and
    // settings files ignore them as the platform reader did; stricter files can refuse them.
    struct SkippedLine {
        enum Kind { NoClosingBracket, NotKeyValue, BeforeFirstSection };
        int line = 0;
        Kind kind = NotKeyValue;
    };

    // An empty reader: every lookup gives the default.
    IniFile() = default;
    // Reads the file; a missing or unreadable file, or anything but a regular file, gives an
    // empty reader with isLoaded() false (see TextFile.h).
    static IniFile load(const QString& path);
    static IniFile parse(const QByteArray& bytes);
    static QString decode(const QByteArray& bytes);

    bool isLoaded() const { return m_loaded; }

    std::optional<QString> value(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& defaultValue) const;
    const Entry* entry(const QString& section, const QString& key) const;

    const std::vector<Section>& sections() const { return m_sections; }
    const Section* section(const QString& name) const;
    const std::vector<SkippedLine>& skippedLines() const { return m_skipped; }

private:
    bool m_loaded = false;
    std::vector<Section> m_sections;
    std::vector<SkippedLine> m_skipped;
};

} // namespace i18n
