// SPDX-License-Identifier: GPL-2.0-or-later
// The INI reader behind language files, the settings file and the simulation file: the rules a
// translator relies on, the encodings it accepts, and input that must never crash it.

#include "CoreTestSupport.h"

#include "i18n/IniFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <unistd.h>

using i18n::IniFile;

namespace {

// Feeds byte sequences to IniFile and compares the text that value() hands back with the text
// expected. The parsing rules run on bytes in memory through IniFile::parse, while the encodings,
// damaged input and unreadable files go through a file in a temporary folder and IniFile::load.
// Each group but the last is a table: Qt Test runs the function ending in _data first, then its
// partner once per row. Default is passed as the fallback in every lookup, so a result equal to it
// means "not found", which an empty value must not be mistaken for.
const QString Default = QStringLiteral("<default>");

// With bom false no mark is written, so the result can be appended to text that already starts
// with one. The encoder returns a proxy object, which becomes a QByteArray only through the
// declared return type.
QByteArray encode(QStringConverter::Encoding encoding, const QString& text, bool bom)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(text);
}

// Returns an empty path when the file can't be opened or is written short, so callers check for
// that before loading. The QFile is closed, and its buffer written out, as the function returns;
// the caller therefore reads a complete file. A second call with the same folder replaces the
// first file.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("test.lng"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

class IniFileTest : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        // The column names and types must match the QFETCH lines in rules(), which looks them up
        // by name at run time.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray c3 = "[Captions3]\n";
        // The file stays raw bytes, since its encoding and line ends are part of the test; only
        // the section and key are turned into strings.
        auto row = [](const char* name, const QByteArray& file, const char* section, const char* key,
                      const QString& expected) {
            QTest::newRow(name) << file << QString::fromLatin1(section) << QString::fromLatin1(key) << expected;
        };
        row("as written", c3 + "NoDisc=Kein Medium\n", "Captions3", "NoDisc", QStringLiteral("Kein Medium"));
        row("section in other case", "[CAPTIONS3]\nNoDisc=x\n", "Captions3", "NoDisc", QStringLiteral("x"));
        row("key in other case", c3 + "nodisc=x\n", "Captions3", "NoDisc", QStringLiteral("x"));
        row("lookup in other case", c3 + "NoDisc=x\n", "captions3", "NODISC", QStringLiteral("x"));
        row("blanks around key and value", c3 + "   NoDisc   =    Kein Medium    \n", "Captions3", "NoDisc",
            QStringLiteral("Kein Medium"));
        row("tabs around key and value", c3 + "\tNoDisc\t=\tx\t\n", "Captions3", "NoDisc", QStringLiteral("x"));
        row("blanks inside the value kept", c3 + "NoDisc=a  b\n", "Captions3", "NoDisc", QStringLiteral("a  b"));
        row("blanks around the section name", "  [Captions3]  \nNoDisc=x\n", "Captions3", "NoDisc",
            QStringLiteral("x"));
        row("double quotes dropped", c3 + "NoDisc=\"  quoted  \"\n", "Captions3", "NoDisc",
            QStringLiteral("  quoted  "));
        row("single quotes dropped", c3 + "NoDisc='x'\n", "Captions3", "NoDisc", QStringLiteral("x"));
        // Trimming comes before the quotes are dropped: the blanks outside go, while those inside
        // a pair survive, as in the "double quotes dropped" row.
        row("blanks outside quotes trimmed", c3 + "NoDisc =  \"x\"  \n", "Captions3", "NoDisc", QStringLiteral("x"));
        // Two quotes stand at each end and one pair goes, so \"\"x\"\" becomes \"x\".
        row("only one pair dropped", c3 + "NoDisc=\"\"x\"\"\n", "Captions3", "NoDisc", QStringLiteral("\"x\""));
        row("mismatched quotes kept", c3 + "NoDisc=\"x'\n", "Captions3", "NoDisc", QStringLiteral("\"x'"));
        row("quote at one end kept", c3 + "NoDisc=\"x\n", "Captions3", "NoDisc", QStringLiteral("\"x"));
        // A single quote is both the first and the last character of the value, but a pair needs
        // two characters, so it stays.
        row("lone quote kept", c3 + "NoDisc=\"\n", "Captions3", "NoDisc", QStringLiteral("\""));
        row("quotes inside kept", c3 + "NoDisc=say \"hi\" now\n", "Captions3", "NoDisc",
            QStringLiteral("say \"hi\" now"));
        // QString() compares equal to any empty string here; the isNull() check in rules() is what
        // tells an empty value from a null one.
        row("empty value is empty", c3 + "NoDisc=\n", "Captions3", "NoDisc", QString());
        row("blank value is empty", c3 + "NoDisc=    \n", "Captions3", "NoDisc", QString());
        row("empty quotes are empty", c3 + "NoDisc=\"\"\n", "Captions3", "NoDisc", QString());
        row("missing key", c3 + "Empty=Leer\n", "Captions3", "NoDisc", Default);
        row("missing section", c3 + "NoDisc=x\n", "Captions4", "NoDisc", Default);
        row("key in the wrong section", "[Captions4]\nWriting=Schreibe\n", "Strings", "Writing", Default);
        row("same key, first section", "[Messages]\nNoDisc=Kein Medium im Laufwerk.\n[Captions3]\nNoDisc=Leer\n",
            "Messages", "NoDisc", QStringLiteral("Kein Medium im Laufwerk."));
        row("same key, second section", "[Messages]\nNoDisc=Kein Medium im Laufwerk.\n[Captions3]\nNoDisc=Leer\n",
            "Captions3", "NoDisc", QStringLiteral("Leer"));
        // The first entry wins, so a later line can't override an earlier one.
        row("first of duplicate keys", c3 + "NoDisc=first\nNoDisc=second\n", "Captions3", "NoDisc",
            QStringLiteral("first"));
        // The line is split at its first equals sign; the rest belongs to the value.
        row("equals sign in the value", c3 + "NoDisc=a=b\n", "Captions3", "NoDisc", QStringLiteral("a=b"));
        row("section name with blanks", "[Welcome About]\nVersion=Fassung\n", "Welcome About", "Version",
            QStringLiteral("Fassung"));
        row("section name with dots", "[v2.3.3]\nOptions3=Optionen...\n", "v2.3.3", "Options3",
            QStringLiteral("Optionen..."));
        row("commented out", c3 + ";NoDisc=x\n", "Captions3", "NoDisc", Default);
        // The key stands above the header and must not be credited to the section that follows it.
        row("key before any section", "NoDisc=x\n" + c3, "Captions3", "NoDisc", Default);
        row("line without equals sign skipped", c3 + "garbage line\nNoDisc=x\n", "Captions3", "NoDisc",
            QStringLiteral("x"));
        row("CRLF", "[Captions3]\r\nEmpty=Leer\r\nNoDisc=x\r\n", "Captions3", "NoDisc", QStringLiteral("x"));
        row("CR only", "[Captions3]\rEmpty=Leer\rNoDisc=x\r", "Captions3", "NoDisc", QStringLiteral("x"));
        row("no final line break", c3 + "NoDisc=x", "Captions3", "NoDisc", QStringLiteral("x"));
        row("2047 characters kept", c3 + "NoDisc=" + QByteArray(2047, 'a') + "\n", "Captions3", "NoDisc",
            QString(2047, QLatin1Char('a')));
        // The b is character 2048, the first one beyond the limit, and must be missing from the
        // result.
        row("2048 characters cut", c3 + "NoDisc=" + QByteArray(2047, 'a') + "b\n", "Captions3", "NoDisc",
            QString(2047, QLatin1Char('a')));
        // Order matters: cutting first would lose the closing quote, leaving an unpaired opening
        // quote and 2046 q's instead of 2047 q's.
        row("cut after the quotes are dropped", c3 + "NoDisc=\"" + QByteArray(2100, 'q') + "\"\n", "Captions3",
            "NoDisc", QString(2047, QLatin1Char('q')));
        // Each x is replaced by a two-byte UTF-8 character, giving 4096 bytes but 2048 characters.
        // A limit counted in bytes would keep only about half of the expected 2047.
        row("cut counts characters, not bytes", c3 + "NoDisc=" + QByteArray(2048, 'x').replace('x', "\xC3\xA4") + "\n",
            "Captions3", "NoDisc", QString(2047, QChar(0xE4)));
    }
    void rules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString got = IniFile::parse(file).value(section, key, Default);
        QCOMPARE(got, expected);
        // An empty text is a text, not a missing one.
        QCOMPARE(got.isNull(), false);
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        // The sample has characters of two, three and four bytes in UTF-8; the last one also needs
        // a surrogate pair in UTF-16.
        const QString text = QStringLiteral("Gr\u00FC\u00DFe \u20AC \u53D6\u6D88 \U0001F4BF");
        const QString ini = QStringLiteral("[Buttons]\r\nCancel=") + text + QStringLiteral("\r\n");
        QTest::newRow("UTF-8") << ini.toUtf8() << text;
        QTest::newRow("UTF-8 with byte-order mark") << encode(QStringConverter::Utf8, ini, true) << text;
        QTest::newRow("UTF-16 LE with byte-order mark") << encode(QStringConverter::Utf16LE, ini, true) << text;
        QTest::newRow("UTF-16 BE with byte-order mark") << encode(QStringConverter::Utf16BE, ini, true) << text;
        QTest::newRow("ASCII") << QByteArray("[Buttons]\nCancel=Abbrechen\n") << QStringLiteral("Abbrechen");
        // In UTF-8, E9 opens a three-byte character, but a line break follows, so the bytes are
        // invalid and E9 is read as the Latin-1 letter.
        QTest::newRow("not UTF-8, read as Latin-1")
            << QByteArray("[Buttons]\nCancel=Annul\xE9\n") << QStringLiteral("Annul\u00E9");
        // The Cancel line alone is valid UTF-8, but the FF two lines below the header is not. The
        // choice is made for the whole file, so each C3 A9 pair comes out as two Latin-1
        // characters.
        QTest::newRow("one bad byte makes the whole file Latin-1")
            << QByteArray("[Buttons]\nCancel=\xC3\xA9t\xC3\xA9\nOK=\xFF\n")
            << QStringLiteral("\u00C3\u00A9t\u00C3\u00A9");
        // C0 AF is a two-byte spelling of the slash, which UTF-8 forbids; a lenient decoder would
        // return "/" here.
        QTest::newRow("overlong UTF-8 form rejected")
            << QByteArray("[Buttons]\nCancel=\xC0\xAF\n") << QStringLiteral("\u00C0\u00AF");
        // ED A0 80 would decode to U+D800, half of a surrogate pair and no character by itself, so
        // the three bytes are read as Latin-1.
        QTest::newRow("UTF-8 encoded surrogate rejected")
            << QByteArray("[Buttons]\nCancel=\xED\xA0\x80\n") << QStringLiteral("\u00ED\u00A0\u0080");
    }
    void encodings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = writeFile(dir, file);
        QVERIFY(!path.isEmpty());
        const IniFile ini = IniFile::load(path);
        QVERIFY(ini.isLoaded());
        QCOMPARE(ini.value(QStringLiteral("Buttons"), QStringLiteral("Cancel"), Default), expected);
    }

    // Bad input gives defaults or text, never a crash, and spoils no line after it.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("writing");
        // The leading line break ends whatever broken line a row puts in front, so the section
        // header starts on a line of its own.
        const QByteArray good = "\n[Strings]\nWriting=Schreiben\n";

        QByteArray binary(64 * 1024, '\0');
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator random(20240611);
        for (char& b : binary)
            b = static_cast<char>(random.bounded(256));
        binary[0] = '\0'; // no byte-order mark by chance
        QTest::newRow("binary then a section") << binary + good << QStringLiteral("Schreiben");
        QTest::newRow("binary alone") << binary << Default;
        // The length is given because the constructor would otherwise stop at the first NUL. The
        // 24 bytes are 11 for the header line and 13 for the key line. The appended section has a
        // Writing of its own, so "Sch" also shows that the NUL didn't hide the first section.
        QTest::newRow("NUL bytes") << QByteArray("[Strings]\0\nWriting=Sch\0\n", 24) + good << QStringLiteral("Sch");
        QTest::newRow("cut in a line") << good + "Cancelling=Abbre" << QStringLiteral("Schreiben");
        QTest::newRow("cut in a section header") << good + "[Mess" << QStringLiteral("Schreiben");
        // The lone C3 makes the file invalid UTF-8, yet the earlier line is plain ASCII and reads
        // the same either way.
        QTest::newRow("cut in a UTF-8 character") << good + "Cancelling=Gr\xC3" << QStringLiteral("Schreiben");
        QByteArray oddUtf16 = encode(QStringConverter::Utf16LE, QString::fromLatin1(good), true);
        // Added without a second mark, which would otherwise sit in the middle of the text.
        // Dropping one byte afterwards leaves half of the final x.
        oddUtf16 += encode(QStringConverter::Utf16LE, QStringLiteral("Cancelling=x"), false);
        oddUtf16.chop(1);
        QTest::newRow("UTF-16 cut in a unit") << oddUtf16 << QStringLiteral("Schreiben");
        QTest::newRow("byte-order mark alone") << QByteArray("\xFF\xFE") << Default;
        QTest::newRow("empty file") << QByteArray() << Default;
        QTest::newRow("1 MB value") << "[Strings]\nWriting=" + QByteArray(1 << 20, 'x') + "\nCancelling=Abbrechen\n"
                                    << QString(2047, QLatin1Char('x'));
        QTest::newRow("1 MB line without equals sign")
            << QByteArray(1 << 20, 'y') + good << QStringLiteral("Schreiben");
        QTest::newRow("1 MB key") << "[Strings]\n" + QByteArray(1 << 20, 'k') + "=v\nWriting=Schreiben\n"
                                  << QStringLiteral("Schreiben");
        // The wanted section comes before 17 MiB of semicolons, so its value must be found
        // although the file is too long.
        QTest::newRow("file beyond the reader's limit")
            << good + QByteArray(17 << 20, ';') << QStringLiteral("Schreiben");
        // The first Writing belongs to the section with the huge name. It must neither leak into
        // Strings nor keep the real section after it from being read.
        QTest::newRow("1 MB section name")
            << "[" + QByteArray(1 << 20, 's') + "]\nWriting=no" + good << QStringLiteral("Schreiben");
    }
    // Whether the file counts as loaded is left open here; what counts is the value found and the
    // length limit.
    void badInput()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, writing);
        QTemporaryDir dir;
        const QString path = writeFile(dir, file);
        QVERIFY(!path.isEmpty());
        const IniFile ini = IniFile::load(path);
        QCOMPARE(ini.value(QStringLiteral("Strings"), QStringLiteral("Writing"), Default), writing);
        // Walks through every entry, not just the one looked up, so the limit also holds for
        // whatever the random bytes happened to form.
        for (const auto& section : ini.sections())
            for (const auto& entry : section.entries)
                QVERIFY(entry.value.size() <= IniFile::MaxValueLength);
    }

    // A failed load still yields a usable object: isLoaded() is false and each lookup returns the
    // fallback.
    void filesThatCannotBeRead()
    {
        QTemporaryDir dir;
        const IniFile missing = IniFile::load(dir.filePath(QStringLiteral("missing.lng")));
        QVERIFY(!missing.isLoaded());
        QCOMPARE(missing.value(QStringLiteral("Strings"), QStringLiteral("Writing"), Default), Default);

        const IniFile folder = IniFile::load(dir.path());
        QVERIFY(!folder.isLoaded());
        QCOMPARE(folder.value(QStringLiteral("Strings"), QStringLiteral("Writing"), Default), Default);

        // The skip comes after the missing file and the folder, so those two are checked for root
        // as well.
        if (::geteuid() == 0)
            QSKIP("root reads files whatever their permissions");
        const QString path = writeFile(dir, "[Strings]\nWriting=Schreiben\n");
        // An empty set of flags takes away every permission. The temporary folder can still delete
        // the file, since that depends on the folder's permissions.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        const IniFile unreadable = IniFile::load(path);
        QVERIFY(!unreadable.isLoaded());
        QCOMPARE(unreadable.value(QStringLiteral("Strings"), QStringLiteral("Writing"), Default), Default);
    }
};

QUORVEL_CORE_TEST_MAIN(IniFileTest)
#include "test_ini_file.moc"
