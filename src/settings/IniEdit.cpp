// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/IniEdit.h"

#include "i18n/IniFile.h"

#include <QtEndian>

#include <algorithm>

namespace settings {

namespace {

enum class Encoding { EightBit, Utf16LE, Utf16BE };

// The file as code units, not decoded: each byte of 8-bit text is one QChar and each unit of
// UTF-16 text is one QChar, so text that is not valid in any encoding survives unchanged.
struct Units {
    Encoding encoding = Encoding::EightBit;
    QByteArray prefix; // the byte-order mark
    QString text;
    QByteArray suffix; // a stray last byte of a UTF-16 file
};

Units toUnits(const QByteArray& file)
{
    Units units;
    // The same marks, checked in the same order, as the reader's.
    if (file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF")) {
        units.encoding = file.startsWith("\xFF\xFE") ? Encoding::Utf16LE : Encoding::Utf16BE;
        units.prefix = file.left(2);
        const qsizetype count = (file.size() - 2) / 2;
        const auto* bytes = reinterpret_cast<const uchar*>(file.constData()) + 2;
        units.text.resize(count);
        for (qsizetype i = 0; i < count; ++i) {
            const quint16 unit = units.encoding == Encoding::Utf16LE ? qFromLittleEndian<quint16>(bytes + 2 * i)
                                                                     : qFromBigEndian<quint16>(bytes + 2 * i);
            units.text[i] = QChar(unit);
        }
        units.suffix = file.mid(2 + 2 * count);
        return units;
    }
    if (file.startsWith("\xEF\xBB\xBF"))
        units.prefix = file.left(3);
    units.text = QString::fromLatin1(file.mid(units.prefix.size()));
    return units;
}

QByteArray fromUnits(const Units& units)
{
    QByteArray out = units.prefix;
    if (units.encoding == Encoding::EightBit) {
        out += units.text.toLatin1();
    } else {
        out.reserve(out.size() + 2 * units.text.size() + units.suffix.size());
        for (const QChar c : units.text) {
            uchar pair[2];
            if (units.encoding == Encoding::Utf16LE)
                qToLittleEndian<quint16>(c.unicode(), pair);
            else
                qToBigEndian<quint16>(c.unicode(), pair);
            out.append(reinterpret_cast<const char*>(pair), 2);
        }
    }
    out += units.suffix;
    return out;
}

struct Line {
    QString content;
    QString end; // "\r\n", "\n", "\r" or empty for the last line
};

// Splits exactly where the reader does, so that its line numbers index this list.
std::vector<Line> splitLines(const QString& text)
{
    std::vector<Line> lines;
    qsizetype pos = 0;
    while (pos <= text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        Line line{text.mid(pos, end - pos), {}};
        if (end < text.size()) {
            const bool crlf =
                text[end] == QLatin1Char('\r') && end + 1 < text.size() && text[end + 1] == QLatin1Char('\n');
            line.end = text.mid(end, crlf ? 2 : 1);
        }
        pos = end + line.end.size();
        const bool last = line.end.isEmpty();
        lines.push_back(std::move(line));
        if (last)
            break;
    }
    return lines;
}

// New lines end like the file's first line; a file without any line break gets the
// platform's own.
QString lineEnding(const std::vector<Line>& lines)
{
    for (const Line& line : lines)
        if (!line.end.isEmpty())
            return line.end;
    return QStringLiteral("\n");
}

// Replaces what follows the equals sign, keeping the blanks right after it.
void replaceValue(QString& line, const QString& value)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return;
    qsizetype keep = equals + 1;
    while (keep < line.size() && (line[keep] == QLatin1Char(' ') || line[keep] == QLatin1Char('\t')))
        ++keep;
    line = line.left(keep) + value;
}

QByteArray editOnce(const QByteArray& file, const QString& section, const std::vector<IniAssignment>& assignments);

} // namespace

QByteArray setIniValues(const QByteArray& file, const QString& section, const std::vector<IniAssignment>& assignments)
{
    // Replacing a value can remove the only bytes that were not UTF-8; the reader then decodes the
    // whole file differently, and a line it passed over before may now hold one of the keys. A
    // second edit, of the file as it will be read from now on, writes every key where the next
    // read finds it. Where the reading did not change it changes nothing, and as an edit writes
    // ASCII only, the reading cannot change back.
    return editOnce(editOnce(file, section, assignments), section, assignments);
}

namespace {

QByteArray editOnce(const QByteArray& file, const QString& section, const std::vector<IniAssignment>& assignments)
{
    const i18n::IniFile ini = i18n::IniFile::parse(file);
    Units units = toUnits(file);
    std::vector<Line> lines = splitLines(units.text);
    const QString eol = lineEnding(lines);

    std::vector<QString> added;
    const i18n::IniFile::Section* found = ini.section(section);
    // Index into lines after which the added lines go; -1 appends them to the end of the file.
    qsizetype anchor = -1;
    if (found) {
        int lastLine = found->line;
        for (const auto& entry : found->entries)
            lastLine = std::max(lastLine, entry.line);
        anchor = lastLine - 1;
    } else {
        added.push_back(QLatin1Char('[') + section + QLatin1Char(']'));
    }
    for (const IniAssignment& a : assignments) {
        const i18n::IniFile::Entry* entry = ini.entry(section, a.key);
        const qsizetype index = entry ? entry->line - 1 : -1;
        if (entry && index < static_cast<qsizetype>(lines.size()))
            replaceValue(lines[static_cast<std::size_t>(index)].content, a.value);
        else
            added.push_back(a.key + QLatin1Char('=') + a.value);
    }
    if (anchor >= static_cast<qsizetype>(lines.size()))
        anchor = -1;

    QString text;
    text.reserve(units.text.size() + 64);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].content;
        if (static_cast<qsizetype>(i) == anchor && !added.empty()) {
            text += lines[i].end.isEmpty() ? eol : lines[i].end;
            for (const QString& line : added)
                text += line + eol;
            added.clear();
        } else {
            text += lines[i].end;
        }
    }
    if (!added.empty()) {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')))
            text += eol;
        for (const QString& line : added)
            text += line + eol;
    }
    units.text = text;
    return fromUnits(units);
}

} // namespace

} // namespace settings
