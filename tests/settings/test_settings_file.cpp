// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file on its own: where it lies, how values are read, and that a save changes
// only our five keys, replaces the file atomically, keeps links and permissions and reports
// what it cannot write.

#include "CoreTestSupport.h"

#include "i18n/TextFile.h"
#include "settings/BurnSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using settings::TBurnSettings;

namespace {

// Exercises reading and writing of the settings file without any window. A typical test puts bytes
// into a fresh temporary folder, gives a TBurnSettings known values through setFlags(), loads or
// saves, and then compares flagsOf(), the raw bytes and the folder's entries. A save that is
// handed the FiledSettings from an earlier load writes the keys that changed since then or are
// missing from the file; a save without it writes all five. Tests that alter the umask, the file
// size limit or XDG_CONFIG_HOME put the old value back before they check the result, because a
// failing check leaves the test at once.
struct Flags {
    bool eject;
    bool finalize;
    bool buffer;
    bool testMode;
    // The default lets a table row give four values and mean verify on: {false, true, true, false}
    // is Eject off, Finalize on, buffer on, test mode off, verify on.
    bool verify = true; // Quorvel's own fifth key
    // QCOMPARE needs this to compare two Flags as a whole.
    bool operator==(const Flags&) const = default;
};

Flags flagsOf(const TBurnSettings& s)
{
    // The values are matched by position and all are bool, so a swapped pair would still compile.
    // Keep the order of the fields in Flags.
    return {s.Eject.load(), s.Finalize.load(), s.BufferProtect.load(), s.TestMode.load(), s.Verify.load()};
}

void setFlags(TBurnSettings& s, Flags f)
{
    s.Eject = f.eject;
    s.Finalize = f.finalize;
    s.BufferProtect = f.buffer;
    s.TestMode = f.testMode;
    s.Verify = f.verify;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A path that cannot be opened gives this marker instead of an error, so a file that is absent
    // both before and after a save still compares as equal.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return f.readAll();
}

QStringList entries(const QString& folder)
{
    // Hidden and system entries are included so that a leftover temporary file, a FIFO or a
    // dangling link shows up too. Sorting by name makes two listings comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray utf16(QStringConverter::Encoding encoding, const QString& text)
{
    // The byte-order mark is written at the start, so the tables hold files whose encoding can be
    // told from their first bytes.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

// Gives the permission bits together with set-user-ID, set-group-ID and sticky, without the file
// type, or -1 when stat() fails. Links are followed, so the mode is that of the target.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

const Flags Defaults{true, true, true, false, true};
// The opposite of Defaults in all five places. Loading into a TBurnSettings set to this shows
// whether a missing key was really set to its default or just left alone.
const Flags Flipped{false, false, false, true, false};

} // namespace

// Needed so that Flags can travel through a test table, which stores its cells by meta type. It
// has to stand outside the namespace and after the full definition of Flags.
Q_DECLARE_METATYPE(Flags)

class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    void pathFollowsXdgConfigHome()
    {
        const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A precondition of this test: the expected path is built from this variable, so an empty
        // one would prove nothing.
        QVERIFY(!home.isEmpty());
        QCOMPARE(settings::settingsFilePath(), home + QStringLiteral("/vantorix.ini"));
        QTemporaryDir other;
        qputenv("XDG_CONFIG_HOME", other.path().toLocal8Bit());
        // A second call within the same process has to follow the changed variable, so the path
        // may not be remembered from the first call. The variable is put back before the
        // comparison.
        const QString moved = settings::settingsFilePath();
        qputenv("XDG_CONFIG_HOME", home.toLocal8Bit());
        QCOMPARE(moved, other.path() + QStringLiteral("/vantorix.ini"));
    }

    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("one") << "1" << true << 1;
        QTest::newRow("decimal") << "42" << true << 42;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("signed") << "-1" << true << -1;
        QTest::newRow("plus") << "+3" << true << 3;
        QTest::newRow("hex lower") << "0x1" << true << 1;
        QTest::newRow("hex upper X") << "0X1f" << true << 31;
        QTest::newRow("hex zero") << "0x0" << true << 0;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int, so the smallest value
        // cannot be formed by negating it.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
        // Hex takes all 32 bits as a pattern, so this is -1, while decimal stops at 2147483647.
        // One more hex digit, as in 0x100000000, is refused.
        QTest::newRow("hex all bits") << "0xFFFFFFFF" << true << -1;
        QTest::newRow("too large") << "2147483648" << false << 0;
        QTest::newRow("hex too large") << "0x100000000" << false << 0;
        QTest::newRow("yes") << "yes" << false << 0;
        QTest::newRow("true") << "true" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("hex prefix alone") << "0x" << false << 0;
        QTest::newRow("hex digit in decimal") << "1f" << false << 0;
        QTest::newRow("fraction") << "1.0" << false << 0;
        QTest::newRow("inner blank") << "1 0" << false << 0;
        QTest::newRow("trailing letters") << "1abc" << false << 0;
        QTest::newRow("Pascal hex") << "$1" << false << 0;
        // Unicode counts this character as a digit, as it does the one in the next row, but the
        // parser accepts ASCII digits only.
        QTest::newRow("full-width digit") << QStringLiteral("\uFF11") << false << 0;
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0661") << false << 0;
    }
    // The value column matters only for texts that are integers; the 0 in the other rows is a
    // filler and is not compared.
    void integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isInteger);
        QFETCH(int, value);
        const std::optional<qint32> parsed = settings::parseSettingsInteger(text);
        QCOMPARE(parsed.has_value(), isInteger);
        if (isInteger)
            QCOMPARE(*parsed, value);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Flags>("expected");
        const QByteArray head = "[Vantorix - Quorvel]\n";
        QTest::newRow("all five set") << head + "Eject=0\nFinalize=0\nBufferProtect=0\nTestMode=1\nVerify=0\n"
                                      << Flipped;
        QTest::newRow("verify off") << head + "Verify=0\n" << Flags{true, true, true, false, false};
        QTest::newRow("verify on") << head + "Verify=0x1\n" << Defaults;
        QTest::newRow("verify not a number") << head + "Verify=no\n" << Defaults;
        QTest::newRow("empty section") << head << Defaults;
        QTest::newRow("0x1 is true") << head + "TestMode=0x1\n" << Flags{true, true, true, true};
        QTest::newRow("0 is false") << head + "Eject=0\n" << Flags{false, true, true, false};
        // The fallback works key by key: a value that is no integer is treated as if its key were
        // missing, so TestMode=yes gives off, its default.
        QTest::newRow("yes is the default") << head + "Eject=yes\nTestMode=yes\n" << Defaults;
        QTest::newRow("empty value is the default") << head + "Eject=\nTestMode=\n" << Defaults;
        // Whatever is not zero counts as on, so -7 turns test mode on, while 0x0 is still zero and
        // turns Eject off.
        QTest::newRow("any non-zero is true") << head + "TestMode=-7\nEject=0x0\n" << Flags{false, true, true, true};
        QTest::newRow("blanks around values") << head + "Eject =  0  \nFinalize=\t0\t\nTestMode =   1\n"
                                              << Flags{false, false, true, true};
        // Blanks are stripped before the number is parsed: 0x0 gives off, and 0X10 is 16 and gives
        // on.
        QTest::newRow("blanks around hex") << head + "BufferProtect=  0x0 \nTestMode= 0X10 \n"
                                           << Flags{true, true, false, true};
        // Quotes of either kind around a value are taken off before it is parsed.
        QTest::newRow("quoted values") << head + "Eject=\"0\"\nTestMode='1'\n" << Flags{false, true, true, true};
        QTest::newRow("other letter case")
            << QByteArray("[VANTORIX - quorvel]\neject=0\nTESTMODE=1\n") << Flags{false, true, true, true};
        // The first of two equal keys counts. The save follows the same rule and rewrites only the
        // first one, or a value just saved would not be the one read back.
        QTest::newRow("first of duplicate keys") << head + "Eject=0\nEject=1\n" << Flags{false, true, true, false};
        // A foreign section that starts with the same word must not lend its keys: the section
        // name is compared as a whole.
        QTest::newRow("keys of another section")
            << QByteArray("[Vantorix - Welcome]\nEject=0\nTestMode=1\n") + head << Defaults;
        QTest::newRow("keys before any section") << QByteArray("Eject=0\nTestMode=1\n") + head << Defaults;
        QTest::newRow("commented out") << head + ";Eject=0\n; TestMode=1\n" << Defaults;
        QTest::newRow("CRLF") << QByteArray("[Vantorix - Quorvel]\r\nEject=0\r\nTestMode=1\r\n")
                              << Flags{false, true, true, true};
        QTest::newRow("UTF-16 LE") << utf16(QStringConverter::Utf16LE,
                                            QStringLiteral("[Vantorix - Quorvel]\r\nFinalize=0\r\n"))
                                   << Flags{true, false, true, false};
        // The length is passed because the data begins with a zero byte, which would otherwise end
        // the literal at once and leave an empty file to test.
        QTest::newRow("garbage") << QByteArray("\x00\xff\x13[Vantorix\n=\n[]\n", 14) << Defaults;
    }
    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(Flags, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        QVERIFY(testsupport::writeBytes(path, file));
        TBurnSettings s;
        // Start from the opposite of every default, so a key that falls back is seen to.
        setFlags(s, Flipped);
        settings::loadSettingsFile(s, path);
        QCOMPARE(flagsOf(s), expected);
    }

    // A missing file and a folder in the file's place are both read as a file without keys: every
    // setting gets its default, whatever it held before.
    void loadWithoutUsableFile()
    {
        QTemporaryDir dir;
        TBurnSettings s;
        setFlags(s, Flipped);
        settings::loadSettingsFile(s, dir.filePath(QStringLiteral("vantorix.ini")));
        QCOMPARE(flagsOf(s), Defaults);

        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
        // Set back to the opposite values, or the second check would pass on what the first load
        // left behind.
        setFlags(s, Flipped);
        settings::loadSettingsFile(s, dir.filePath(QStringLiteral("folder.ini")));
        QCOMPARE(flagsOf(s), Defaults);
    }

    void saveCreatesFileInKeyOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        // Saved as constructed, so the bytes below also show that a new TBurnSettings holds the
        // defaults.
        TBurnSettings s;
        QString error;
        QVERIFY(settings::saveSettingsFile(s, path, &error));
        QCOMPARE(readBytes(path),
                 QByteArray("[Vantorix - Quorvel]\nEject=1\nFinalize=1\nBufferProtect=1\nTestMode=0\nVerify=1\n"));
        // The file stands alone in the folder, so nothing the save may have needed on the way was
        // left beside it.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("vantorix.ini")});

        // The file exists from here on, so these rounds rewrite the values in place and read them
        // back. Between them each key is written both as 0 and as 1.
        for (const Flags f : {Flipped, Flags{true, false, true, true}, Flags{false, true, false, false, false}}) {
            setFlags(s, f);
            QVERIFY(settings::saveSettingsFile(s, path, &error));
            TBurnSettings back;
            settings::loadSettingsFile(back, path);
            QCOMPARE(flagsOf(back), f);
        }
    }

    void saveCreatesMissingConfigFolderPrivate()
    {
        // Folders it creates are the user's alone; one that exists keeps its mode.
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("home")));
        // Set explicitly, because the mode that mkdir() leaves depends on the umask the tests are
        // started with.
        QCOMPARE(::chmod(QFile::encodeName(existing).constData(), 0755), 0);
        const QString path = existing + QStringLiteral("/fresh/config/vantorix.ini");
        // Under this umask a folder made with the usual 0777 would end up as 0755. Finding 0700
        // below therefore shows that the save asked for a private folder itself.
        const mode_t old = ::umask(022);
        TBurnSettings s;
        QString error;
        const bool saved = settings::saveSettingsFile(s, path, &error);
        ::umask(old);
        QVERIFY(saved);
        QVERIFY(readBytes(path).startsWith("[Vantorix - Quorvel]\n"));
        QCOMPARE(modeOf(existing), 0755);
        QCOMPARE(modeOf(existing + QStringLiteral("/fresh")), 0700);
        QCOMPARE(modeOf(existing + QStringLiteral("/fresh/config")), 0700);
    }

    void aLargeFileIsReadWholeAndKept()
    {
        // 17 MB of another program's lines before our section.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        const QByteArray line = "[Foreign]\nkey=a value that another program of the suite keeps here\n";
        // The added 1 makes up for the integer division, so the foreign part is at least 17 MB and
        // our section starts beyond that point.
        const QByteArray file =
            line.repeated(17 * 1024 * 1024 / line.size() + 1) + "[Vantorix - Quorvel]\nEject=0\nTestMode=1\n";
        QVERIFY(testsupport::writeBytes(path, file));

        TBurnSettings s;
        settings::FiledSettings filed = settings::loadSettingsFile(s, path);
        QCOMPARE(flagsOf(s), (Flags{false, true, true, true}));
        // Closed without a change: the values stay, the three missing keys are added.
        QString error;
        // Eject and TestMode equal what filed recorded, so their lines stay byte for byte. Our
        // section is the last one, so the three added keys come at the very end of the file.
        QVERIFY(settings::saveSettingsFile(s, path, &error, &filed));
        QCOMPARE(readBytes(path), file + "Finalize=1\nBufferProtect=1\nVerify=1\n");
    }

    void aFileThatCannotBeReadWholeIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("larger than the reader takes") << "large";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("no read permission") << "unreadable";
    }
    void aFileThatCannotBeReadWholeIsNeverWrittenOver()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        const QByteArray head = "[Vantorix - Quorvel]\nEject=0\nTestMode=1\n";
        // Filled in the FIFO row only. Declared out here so that the guard lives until the end of
        // the test and not just to the end of the branch.
        std::optional<testsupport::FifoGuard> fifo;
        if (kind == QLatin1String("fifo")) {
            fifo.emplace(path);
            QVERIFY(fifo->created());
        } else {
            if (kind == QLatin1String("unreadable") && runningAsRoot())
                QSKIP("root reads any file");
            QVERIFY(testsupport::writeBytes(path, head));
            // The large file is grown to a single byte past the limit and still begins with valid
            // settings. The unreadable one stays writable for its owner, so a save that did not
            // care about reading could overwrite it.
            if (kind == QLatin1String("large"))
                QVERIFY(QFile::resize(path, i18n::MaxTextFileBytes + 1));
            else
                QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        }
        const auto sizeBefore = QFileInfo(path).size();

        TBurnSettings s;
        setFlags(s, Flipped);
        settings::FiledSettings filed = settings::loadSettingsFile(s, path);
        // The start of the large file says Eject=0 and TestMode=1, yet the defaults come back: a
        // file that cannot be read to its end is not used in part.
        QCOMPARE(flagsOf(s), Defaults);
        // Even a user who changed a setting must not lose the file's other values to it.
        s.Finalize = false;
        QString error;
        // The load has to pass on that the file exists but was not read, or the save would treat
        // it as new and replace it with five lines.
        QVERIFY(!settings::saveSettingsFile(s, path, &error, &filed));
        QCOMPARE(error, QStringLiteral("Unable to write to ") + path);
        if (fifo) {
            // Opening a FIFO normally waits for the other end. The guard tells whether it had to
            // step in to release such a wait.
            QVERIFY2(!fifo->hadToUnblock(), "the settings file waited on a FIFO");
            QVERIFY(QFileInfo(path).isFile() == false && QFileInfo::exists(path));
        } else {
            // Read permission is given back first, or the unreadable file could not be opened for
            // the check on its content.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            QCOMPARE(QFileInfo(path).size(), sizeBefore);
            QFile kept(path);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // The size and the first bytes stand in for the whole content, which spares reading
            // the large file again.
            QCOMPARE(kept.read(head.size()), head);
        }
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("vantorix.ini")});
    }

    void twoCopiesDoNotUndoEachOther()
    {
        // A and B start on the same file; A switches Eject off and closes first, then B, never
        // touched, closes.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        QVERIFY(testsupport::writeBytes(
            path, "[Vantorix - Quorvel]\nEject=1\nFinalize=1\nBufferProtect=1\nTestMode=0\nVerify=1\n"));
        TBurnSettings a;
        TBurnSettings b;
        settings::FiledSettings filedA = settings::loadSettingsFile(a, path);
        // Both copies load before either one saves, so each remembers Eject=1 as the filed value.
        settings::FiledSettings filedB = settings::loadSettingsFile(b, path);
        a.Eject = false;
        QString error;
        QVERIFY(settings::saveSettingsFile(a, path, &error, &filedA));
        // B still holds Eject=1, the same as it loaded, so it has nothing to write and the 0 from
        // A stays.
        QVERIFY(settings::saveSettingsFile(b, path, &error, &filedB));
        QCOMPARE(readBytes(path),
                 QByteArray("[Vantorix - Quorvel]\nEject=0\nFinalize=1\nBufferProtect=1\nTestMode=0\nVerify=1\n"));

        // What a copy did change is written, and the other's change stays, in either order.
        b.TestMode = true;
        // B now differs from its load in TestMode alone: that line goes from 0 to 1, and Eject
        // stays at the 0 from A.
        QVERIFY(settings::saveSettingsFile(b, path, &error, &filedB));
        // The other direction: A holds TestMode=0 as it loaded it, so this save must leave the 1
        // that B has just written.
        QVERIFY(settings::saveSettingsFile(a, path, &error, &filedA));
        QCOMPARE(readBytes(path),
                 QByteArray("[Vantorix - Quorvel]\nEject=0\nFinalize=1\nBufferProtect=1\nTestMode=1\nVerify=1\n"));
        // A key the file has lost is written again, also by a copy that did not change it.
        QVERIFY(testsupport::writeBytes(path, "[Vantorix - Quorvel]\nEject=0\n"));
        // The four lost keys come back with the values B holds. Eject is still in the file and
        // unchanged in B, so it stays 0 although B holds 1.
        QVERIFY(settings::saveSettingsFile(b, path, &error, &filedB));
        QCOMPARE(readBytes(path),
                 QByteArray("[Vantorix - Quorvel]\nEject=0\nFinalize=1\nBufferProtect=1\nTestMode=1\nVerify=1\n"));
    }

    void theOwnerAndGroupAreKept_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("the user's file") << true;
        QTest::newRow("a new file and folder in the user's folder") << false;
    }
    void theOwnerAndGroupAreKept()
    {
        // Run as root (sudo keeping the user's XDG_CONFIG_HOME) on a user's settings.
        QFETCH(bool, fileExists);
        if (!runningAsRoot())
            QSKIP("only root can save over another user's file; run the suite as root to see the owner kept");
        // The two numbers differ, so an owner and a group that got swapped would be noticed.
        constexpr uid_t user = 65534;
        constexpr gid_t group = 65533;
        QTemporaryDir dir;
        const QByteArray home = QFile::encodeName(dir.path());
        // The folder belongs to the user as well. In the second row it is the only thing there
        // from which a new file and a new folder can take their owner.
        QCOMPARE(::chown(home.constData(), user, group), 0);
        const QString path =
            dir.filePath(fileExists ? QStringLiteral("vantorix.ini") : QStringLiteral("config/vantorix.ini"));
        const QByteArray native = QFile::encodeName(path);
        if (fileExists) {
            QVERIFY(testsupport::writeBytes(path, "[Vantorix - Quorvel]\nEject=1\n"));
            QCOMPARE(::chown(native.constData(), user, group), 0);
            QCOMPARE(::chmod(native.constData(), 0640), 0);
        }
        TBurnSettings s;
        s.Eject = false;
        QString error;
        QVERIFY(settings::saveSettingsFile(s, path, &error));
        QVERIFY(readBytes(path).contains("Eject=0\n"));
        // The folder is checked along with the file. In the second row it is the config folder
        // that the save had to create.
        for (const QString& made : {path, QFileInfo(path).absolutePath()}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(made).constData(), &st), 0);
            QCOMPARE(st.st_uid, user);
            QCOMPARE(st.st_gid, group);
        }
        // Only the existing file had a mode to keep; a new one gets whatever the save gives new
        // files.
        if (fileExists)
            QCOMPARE(modeOf(path), 0640);
    }

    void saveChangesOnlyOurKeys_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // Every row saves Eject=0, Finalize=1, BufferProtect=0, TestMode=1, Verify=1.
        QTest::newRow("other sections, comments, blank lines, CRLF")
            << QByteArray("; shared by the suite\r\n[Vantorix - Welcome]\r\nLanguage = \"Deutsch\"\r\n\r\n"
                          "[Vantorix - Quorvel]\r\n; burn settings\r\nEject=1\r\nFinalize = 0\r\n"
                          "BufferProtect=1\r\nTestMode=0\r\n\r\n[Other]\r\nEject=1\r\n")
            << QByteArray("; shared by the suite\r\n[Vantorix - Welcome]\r\nLanguage = \"Deutsch\"\r\n\r\n"
                          "[Vantorix - Quorvel]\r\n; burn settings\r\nEject=0\r\nFinalize = 1\r\n"
                          "BufferProtect=0\r\nTestMode=1\r\nVerify=1\r\n\r\n[Other]\r\nEject=1\r\n");
        // The four new keys go straight behind TestMode, the last key present, and not to the end
        // of the section. The comment and the blank line before the next header stay below them.
        QTest::newRow("missing keys go after the section's last key")
            << QByteArray("[Vantorix - Quorvel]\nTestMode=0\n; comment\n\n[Next]\nx=1\n")
            << QByteArray(
                   "[Vantorix - Quorvel]\nTestMode=1\nEject=0\nFinalize=1\nBufferProtect=0\nVerify=1\n; comment\n\n"
                   "[Next]\nx=1\n");
        // The unfinished last line first gets a line break, or the header would be glued to k=v.
        // Both that break and the new lines use the CRLF found in the file.
        QTest::newRow("missing section after a last line without break")
            << QByteArray("[A]\r\nk=v")
            << QByteArray("[A]\r\nk=v\r\n[Vantorix - Quorvel]\r\nEject=0\r\nFinalize=1\r\nBufferProtect=0\r\n"
                          "TestMode=1\r\nVerify=1\r\n");
        // Everything up to the value stays, blanks included. The quoted value and the blanks
        // behind it are replaced by the bare number.
        QTest::newRow("other letter case keeps its spelling and blanks")
            << QByteArray("[vantorix - quorvel]\n  eject =  \"1\"  \ntestmode=0\n")
            << QByteArray("[vantorix - quorvel]\n  eject =  0\ntestmode=1\nFinalize=1\nBufferProtect=0\nVerify=1\n");
        // The second Eject and the second section are left alone. TestMode is present there only,
        // so it counts as missing and is added to the first section.
        QTest::newRow("first section and first key of duplicates")
            << QByteArray("[Vantorix - Quorvel]\nEject=1\nEject=1\n[Vantorix - Quorvel]\nTestMode=0\n")
            << QByteArray("[Vantorix - Quorvel]\nEject=0\nEject=1\nFinalize=1\nBufferProtect=0\nTestMode=1\nVerify=1\n"
                          "[Vantorix - Quorvel]\nTestMode=0\n");
        // The Eject line before any header belongs to no section, and the other line is a comment,
        // so the whole section is added at the end.
        QTest::newRow("keys outside our section and in comments")
            << QByteArray("Eject=1\n; TestMode=0\n")
            << QByteArray("Eject=1\n; TestMode=0\n[Vantorix - Quorvel]\nEject=0\nFinalize=1\nBufferProtect=0\n"
                          "TestMode=1\nVerify=1\n");
        // There is no line break in the file to copy, so LF is used, first of all to end the
        // header line.
        QTest::newRow("header alone without line break")
            << QByteArray("[Vantorix - Quorvel]")
            << QByteArray("[Vantorix - Quorvel]\nEject=0\nFinalize=1\nBufferProtect=0\nTestMode=1\nVerify=1\n");
        QTest::newRow("empty file") << QByteArray()
                                    << QByteArray("[Vantorix - Quorvel]\nEject=0\nFinalize=1\nBufferProtect=0\n"
                                                  "TestMode=1\nVerify=1\n");
        QTest::newRow("CR line endings")
            << QByteArray("[A]\rk=v\r")
            << QByteArray(
                   "[A]\rk=v\r[Vantorix - Quorvel]\rEject=0\rFinalize=1\rBufferProtect=0\rTestMode=1\rVerify=1\r");
        // The literal is split before the letter e because a hex escape takes in every hex digit
        // that follows: \x9Fe would be read as one number.
        QTest::newRow("UTF-8 with byte-order mark and non-ASCII text")
            << QByteArray("\xEF\xBB\xBF[Welcome]\nTitle=Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC\n[Vantorix - Quorvel]\n"
                          "Eject=1\nFinalize=1\nBufferProtect=1\nTestMode=0\n")
            << QByteArray("\xEF\xBB\xBF[Welcome]\nTitle=Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC\n[Vantorix - Quorvel]\n"
                          "Eject=0\nFinalize=1\nBufferProtect=0\nTestMode=1\nVerify=1\n");
        // These bytes cannot be decoded as UTF-8 and have to come back exactly, so a save may not
        // pass them through a decoder that puts replacement characters in their place.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("[Welcome]\nTitle=\xE9t\xE9 \xFF\x80\n[Vantorix - Quorvel]\nEject=1\n")
            << QByteArray("[Welcome]\nTitle=\xE9t\xE9 \xFF\x80\n[Vantorix - Quorvel]\nEject=0\nFinalize=1\n"
                          "BufferProtect=0\nTestMode=1\nVerify=1\n");
        // Replacing the only bytes that are not UTF-8 makes the reader take the file as UTF-8, where a
        // key it passed over before (a stray byte-order mark in it) now names Eject.
        QTest::newRow("a save that leaves the file valid UTF-8")
            << QByteArray("[Vantorix - Quorvel]\nEject\xEF\xBB\xBF=1\nTestMode=\xFF\n")
            << QByteArray("[Vantorix - Quorvel]\nEject\xEF\xBB\xBF=0\nTestMode=1\nEject=0\nFinalize=1\n"
                          "BufferProtect=0\nVerify=1\n");
        const QString utf16Before = QStringLiteral("[Willkommen]\r\nTitel=Gr\u00FC\u00DFe \U0001F4BF\r\n"
                                                   "[Vantorix - Quorvel]\r\nTestMode=0\r\n");
        const QString utf16After = QStringLiteral("[Willkommen]\r\nTitel=Gr\u00FC\u00DFe \U0001F4BF\r\n"
                                                  "[Vantorix - Quorvel]\r\nTestMode=1\r\nEject=0\r\nFinalize=1\r\n"
                                                  "BufferProtect=0\r\nVerify=1\r\n");
        // The added lines have to be in the file's own encoding, with the single byte-order mark
        // at the start. The title holds a character outside the 16-bit range, which must survive
        // as its surrogate pair.
        QTest::newRow("UTF-16 LE") << utf16(QStringConverter::Utf16LE, utf16Before)
                                   << utf16(QStringConverter::Utf16LE, utf16After);
        QTest::newRow("UTF-16 BE") << utf16(QStringConverter::Utf16BE, utf16Before)
                                   << utf16(QStringConverter::Utf16BE, utf16After);
    }
    void saveChangesOnlyOurKeys()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        QVERIFY(testsupport::writeBytes(path, before));
        TBurnSettings s;
        const Flags saved{false, true, false, true};
        setFlags(s, saved);
        QString error;
        // No FiledSettings is passed, so all five values are written, whatever the file held
        // before.
        QVERIFY(settings::saveSettingsFile(s, path, &error));
        QCOMPARE(readBytes(path), after);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("vantorix.ini")});

        TBurnSettings back;
        settings::loadSettingsFile(back, path);
        QCOMPARE(flagsOf(back), saved);
        // A second save of the same values changes nothing more.
        QVERIFY(settings::saveSettingsFile(s, path, &error));
        QCOMPARE(readBytes(path), after);
    }

    void saveWritesThroughSymlinks()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dotfiles")));
        const QString real = dir.filePath(QStringLiteral("dotfiles/vantorix.ini"));
        const QString link = dir.filePath(QStringLiteral("config/vantorix.ini"));
        QVERIFY(testsupport::writeBytes(real, "[Other]\nkeep=1\n"));
        // A relative link, as dotfile managers make them, resolved from the link's folder.
        QVERIFY(::symlink("../dotfiles/vantorix.ini", QFile::encodeName(link).constData()) == 0);

        TBurnSettings s;
        s.TestMode = true;
        QString error;
        QVERIFY(settings::saveSettingsFile(s, link, &error));
        QVERIFY(QFileInfo(link).isSymLink());
        // The link is still there and still leads to the same file, so the save replaced the
        // target and not the link.
        QCOMPARE(QFile::symLinkTarget(link), real);
        QCOMPARE(readBytes(real),
                 QByteArray("[Other]\nkeep=1\n[Vantorix - Quorvel]\nEject=1\nFinalize=1\nBufferProtect=1\nTestMode=1\n"
                            "Verify=1\n"));
        // Neither the folder of the link nor that of the target may keep an extra file after the
        // save.
        QCOMPARE(entries(dir.filePath(QStringLiteral("config"))), QStringList{QStringLiteral("vantorix.ini")});
        QCOMPARE(entries(dir.filePath(QStringLiteral("dotfiles"))), QStringList{QStringLiteral("vantorix.ini")});

        // A chain of links whose last one dangles: the file is created where the chain ends.
        const QString first = dir.filePath(QStringLiteral("first.ini"));
        const QString second = dir.filePath(QStringLiteral("second.ini"));
        const QString end = dir.filePath(QStringLiteral("dotfiles/new.ini"));
        // link() takes the target first, so the chain runs from first.ini over second.ini to
        // dotfiles/new.ini, which does not exist yet.
        QVERIFY(QFile::link(second, first));
        QVERIFY(QFile::link(end, second));
        QVERIFY(settings::saveSettingsFile(s, first, &error));
        QVERIFY(QFileInfo(first).isSymLink());
        QVERIFY(QFileInfo(second).isSymLink());
        QVERIFY(readBytes(end).endsWith("TestMode=1\nVerify=1\n"));
    }

    void saveKeepsPermissions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("private") << 0600;
        QTest::newRow("group readable") << 0640;
        QTest::newRow("world readable") << 0644;
        // A file created afresh with this mode under a umask of 022 would come out as 0640, so
        // this row shows that the mode is set again and not merely asked for.
        QTest::newRow("group writable") << 0660;
    }
    void saveKeepsPermissions()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        QVERIFY(testsupport::writeBytes(path, "[Vantorix - Quorvel]\nEject=1\n"));
        const QByteArray native = QFile::encodeName(path);
        QCOMPARE(::chmod(native.constData(), static_cast<mode_t>(mode)), 0);
        TBurnSettings s;
        s.Eject = false;
        QString error;
        QVERIFY(settings::saveSettingsFile(s, path, &error));
        // Makes sure the content was really written, so the mode read below is that of the saved
        // file and not of an untouched one.
        QVERIFY(readBytes(path).contains("Eject=0\n"));
        struct stat st {};
        QCOMPARE(::stat(native.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
    }

    void newFileFollowsUmask()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        // A new file is asked for with 0666, and taking away 027 leaves the 0640 expected below.
        // Unlike the folders the save creates, the file follows the user's umask.
        const mode_t old = ::umask(027);
        TBurnSettings s;
        QString error;
        const bool saved = settings::saveSettingsFile(s, path, &error);
        ::umask(old);
        QVERIFY(saved);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    void saveFailureLeavesEverything_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder blocked by a file") << "blocked";
        QTest::newRow("settings file is a folder") << "folder";
        QTest::newRow("loop of links") << "loop";
        QTest::newRow("read-only file") << "readonly-file";
        QTest::newRow("read-only folder") << "readonly-folder";
    }
    void saveFailureLeavesEverything()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QByteArray original = "; kept\n[Vantorix - Quorvel]\nEject=1\n";
        QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        QString folder = dir.path();
        // The parent of the path is a regular file here, so the config folder can neither be
        // opened nor created.
        if (kind == QLatin1String("blocked")) {
            QVERIFY(testsupport::writeBytes(dir.filePath(QStringLiteral("config")), original));
            path = dir.filePath(QStringLiteral("config/vantorix.ini"));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("vantorix.ini")));
        } else if (kind == QLatin1String("loop")) {
            // The two links point at each other, so following them never reaches a file. The save
            // has to give up instead of going round forever.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("other.ini")), path));
            QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("other.ini"))));
        } else {
            // Root writes to read-only files and folders; only other users see them refused.
            if (runningAsRoot())
                QSKIP("root ignores file permissions");
            QVERIFY(testsupport::writeBytes(path, original));
            // The two cases differ: in a read-only folder no file can be created, whereas a
            // read-only file in a writable folder could still be replaced by renaming another over
            // it. The save must refuse that too.
            if (kind == QLatin1String("readonly-file"))
                QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
            else
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QStringList before = entries(folder);
        // Holds real content in the blocked case only; in the others there is no such file and
        // this is the marker text.
        const QByteArray blocker = readBytes(dir.filePath(QStringLiteral("config")));

        TBurnSettings s;
        setFlags(s, Flipped);
        QString error;
        const bool saved = settings::saveSettingsFile(s, path, &error);
        // Done before the first check, so that the temporary folder can still be cleared away when
        // a check fails.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!saved);
        // The message names the path as the caller gave it, also when that is a link.
        QCOMPARE(error, QStringLiteral("Unable to write to ") + path);
        QCOMPARE(entries(folder), before);
        if (kind.startsWith(QLatin1String("readonly")))
            QCOMPARE(readBytes(path), original);
        if (kind == QLatin1String("blocked"))
            QCOMPARE(readBytes(dir.filePath(QStringLiteral("config"))), blocker);
    }

    void fullDiskLeavesOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        // The old file, and with it the rewritten one, is far longer than the 100 bytes allowed
        // below, so the write is bound to fail part of the way through.
        QByteArray original = "[Vantorix - Quorvel]\nEject=1\nFinalize=1\nBufferProtect=1\nTestMode=0\n[Other]\n";
        for (int i = 0; i < 50; ++i)
            original += "key" + QByteArray::number(i) + "=some value that fills the file\n";
        QVERIFY(testsupport::writeBytes(path, original));

        // A file size limit makes the kernel refuse writes as a full disk does, also for root.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so a user other than root can
        // raise the soft one again. SIGXFSZ is ignored meanwhile because its default action ends
        // the process, where the save should see a failed write.
        small.rlim_cur = 100;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        TBurnSettings s;
        setFlags(s, Flipped);
        QString error;
        const bool saved = settings::saveSettingsFile(s, path, &error);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!saved);
        QCOMPARE(error, QStringLiteral("Unable to write to ") + path);
        // The old content is complete, so the failed write did not go into the file itself.
        QCOMPARE(readBytes(path), original);
        // The part that could be written may not stay behind as a stray file either.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("vantorix.ini")});
    }
};

QUORVEL_CORE_TEST_MAIN(SettingsFileTest)
#include "test_settings_file.moc"
