// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/PathBytes.h"

#include "i18n/Translate.h"
#include "platform/InertText.h"

#include <QFile>

namespace cli {

namespace {

// The length of the UTF-8 sequence at bytes[i], or 0 when it is none (a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate or a code point beyond U+10FFFF).
qsizetype utf8SequenceAt(const QByteArray& bytes, qsizetype i)
{
    // A plain char may be signed, so without the cast a byte such as 0xFF could compare as
    // negative and pass for ASCII below.
    const auto byte = [&](qsizetype j) { return static_cast<unsigned char>(bytes.at(j)); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // This must come before the loop, which reads up to i + length - 1 without a check of its own.
    if (i + length > bytes.size())
        return 0;
    for (qsizetype j = i + 1; j < i + length; ++j) {
        if ((byte(j) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds its low six bits: E2 82 AC starts as 0x2, becomes 0x82, then
        // 0x20AC.
        code = (code << 6) | (byte(j) & 0x3F);
    }
    // The least value of each length catches overlong forms: C0 AF decodes to 0x2F, which is below
    // 0x80.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool readsAsItself(const QByteArray& path)
{
    // Bytes that decode to U+FFFD come back as EF BF BD, so the comparison fails. An empty path
    // passes.
    return QFile::encodeName(QFile::decodeName(path)) == path;
}

QString shownBytes(const QByteArray& path)
{
    QString shown;
    qsizetype i = 0;
    while (i < path.size()) {
        const qsizetype length = utf8SequenceAt(path, i);
        if (length == 0) {
            // Only one byte is consumed, so reading resumes right after it: E2 82 41 shows as
            // "\xe2\x82A".
            shown += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(path.at(i)), 2, 16, QLatin1Char('0'));
            ++i;
            continue;
        }
        shown += platform::inertText(QString::fromUtf8(path.mid(i, length)));
        i += length;
    }
    return shown;
}

QString notUtf8Text(const QByteArray& path)
{
    // The path goes in after the translation, so a translated text has to keep its %1.
    return i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("CliPathNotUtf8"),
                           QStringLiteral("the path is not valid UTF-8, and Quorvel would read or write another "
                                          "file than the one it names: %1"))
        .arg(shownBytes(path));
}

} // namespace cli
