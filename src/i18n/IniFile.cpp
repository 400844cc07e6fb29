// SPDX-License-Identifier: GPL-2.0-or-later
#include "i18n/IniFile.h"

#include "i18n/TextFile.h"

#include <QStringDecoder>

namespace i18n {

namespace {

// Turns the bytes of an INI file into sections with their entries and answers lookups in them.
// load fetches the bytes, decode chooses the encoding, and parse walks the text line by line,
// noting unusable lines in m_skipped instead of stopping. The value lookups go through entry and
// section, linear scans that stop at the first match, so later duplicates stay stored but are not
// found. The pointers handed out lead into the object's own vectors and are valid only while it
// lives unchanged.
bool isBlank(QChar c)
{
    // U+FEFF counts as blank because a mark left in front of "[Menus]" would otherwise hide the
    // bracket from parse.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0xFEFF) || c == QLatin1Char('\0');
}

// Returns a view into the caller's text, not a copy, so that text must outlive it; all blanks give
// an empty view.
QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString cleanValue(QStringView raw)
{
    QStringView value = trimmed(raw);
    // With fewer than two characters a lone quote would match itself as both ends. Blanks inside
    // the quotes survive, since trimming came first.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    if (value.size() > IniFile::MaxValueLength)
        value = value.left(IniFile::MaxValueLength);
    return value.toString();
}

} // namespace

QString IniFile::decode(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)(bytes.mid(2));
    QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so this type must be spelled
    // out: with auto, hasError() would be asked before any byte was decoded.
    QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    // Older language files were written in an 8-bit code page; Latin-1 keeps every byte.
    return QString::fromLatin1(body);
}

IniFile IniFile::parse(const QByteArray& bytes)
{
    IniFile ini;
    // Set even for empty input, which tells an empty file from one that load could not read.
    ini.m_loaded = true;
    const QString text = decode(bytes);
    const QStringView all(text);
    Section* current = nullptr;
    int lineNumber = 0;
    qsizetype pos = 0;
    // "<=" gives even an empty text one pass; the loop still ends, because pos moves to at least
    // one past the size after the last line.
    while (pos <= all.size()) {
        qsizetype end = pos;
        while (end < all.size() && all[end] != QLatin1Char('\n') && all[end] != QLatin1Char('\r'))
            ++end;
        ++lineNumber;
        const QStringView line = trimmed(all.mid(pos, end - pos));
        // CR LF is taken as one line end; counted as two, it would double the reported line
        // numbers.
        if (end < all.size() && all[end] == QLatin1Char('\r') && end + 1 < all.size() &&
            all[end + 1] == QLatin1Char('\n'))
            ++end;
        pos = end + 1;

        if (line.isEmpty() || line.front() == QLatin1Char(';'))
            continue;
        if (line.front() == QLatin1Char('[')) {
            qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0) {
                ini.m_skipped.push_back({lineNumber, SkippedLine::NoClosingBracket});
                // The section is opened all the same: "[Menus" has six characters, so close is 6
                // and the name becomes "Menus".
                close = line.size();
            }
            ini.m_sections.push_back({trimmed(line.mid(1, close - 1)).toString(), lineNumber, {}});
            // push_back may move the sections in memory, so the pointer is taken anew after each
            // one.
            current = &ini.m_sections.back();
            continue;
        }
        // Only the first "=" separates: "a=b=c" gives key "a" and value "b=c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || trimmed(line.left(equals)).isEmpty()) {
            ini.m_skipped.push_back({lineNumber, SkippedLine::NotKeyValue});
            continue;
        }
        if (current == nullptr) {
            ini.m_skipped.push_back({lineNumber, SkippedLine::BeforeFirstSection});
            continue;
        }
        const QStringView key = trimmed(line.left(equals));
        current->entries.push_back({key.toString(), cleanValue(line.mid(equals + 1)), lineNumber});
    }
    return ini;
}

IniFile IniFile::load(const QString& path)
{
    const TextFile file = readTextFile(path);
    if (file.outcome != TextFile::Read)
        return {};
    return parse(file.contents);
}

// A second section of the same name is never searched, even for keys the first one lacks.
const IniFile::Section* IniFile::section(const QString& name) const
{
    for (const Section& s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const IniFile::Entry* IniFile::entry(const QString& sectionName, const QString& key) const
{
    const Section* s = section(sectionName);
    if (!s)
        return nullptr;
    for (const Entry& e : s->entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

std::optional<QString> IniFile::value(const QString& sectionName, const QString& key) const
{
    if (const Entry* e = entry(sectionName, key))
        return e->value;
    return std::nullopt;
}

QString IniFile::value(const QString& sectionName, const QString& key, const QString& defaultValue) const
{
    return value(sectionName, key).value_or(defaultValue);
}

} // namespace i18n
