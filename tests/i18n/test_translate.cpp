// SPDX-License-Identifier: GPL-2.0-or-later
// Text lookup in the language file beside the executable and the held texts: no window.

#include "CoreTestSupport.h"

#include "i18n/HeldTexts.h"
#include "i18n/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <dirent.h>
#include <thread>
#include <vector>

using i18n::Translate;

namespace {

using testsupport::writeBytes;

// Checks Translate, findLanguageFile and lookUpHeldTexts against real files. Each test creates an
// ExecutableDir, writes or removes language files in it, and compares the texts then returned with
// either the file's text or the default passed in. Where several entries compete,
// firstListedLanguageEntry reads the folder by itself to work out which one must win, because that
// order differs between file systems. lookup() only turns plain literals into the strings that
// Translate takes.
QString lookup(const char* section, const char* key, const char* defaultText)
{
    return Translate(QLatin1String(section), QLatin1String(key), QLatin1String(defaultText));
}

// The first entry ending in ".lng" in the order the operating system lists the folder.
QString firstListedLanguageEntry(const QString& folder)
{
    // The raw listing is used because QDir would sort the names and leave out hidden ones, and so
    // could name another winner.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    QString first;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Only the name is tested, so hidden entries and folders count too, as the tests below
        // need.
        if (name.endsWith(QLatin1String(".lng"), Qt::CaseInsensitive)) {
            // The decoded name is a copy; the entry itself belongs to the open listing and must
            // not be used after closedir.
            first = name;
            break;
        }
    }
    ::closedir(dir);
    return first;
}

} // namespace

class TranslateTest : public QObject {
    Q_OBJECT

private slots:
    void noLanguageFile()
    {
        testsupport::ExecutableDir exe;
        // Files that only look like language files.
        for (const char* name : {"de.ini", "lng", "de.lng.bak", "delng"})
            QVERIFY(writeBytes(exe.filePath(QLatin1String(name)), "[Captions3]\nNoDisc=falsch\n"));
        // The decoy files hold the very key looked up next, so picking one of them by mistake
        // would show as "falsch".
        QCOMPARE(i18n::findLanguageFile(), QString());
        QCOMPARE(lookup("Captions3", "NoDisc", "No disc"), QStringLiteral("No disc"));
        QCOMPARE(lookup("Menus", "Exit", "Exit"), QStringLiteral("Exit"));
    }

    void firstListedFileWinsWithoutMerging_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two files") << QStringList{QStringLiteral("deutsch.lng"), QStringLiteral("english.lng")};
        QTest::newRow("three files") << QStringList{QStringLiteral("a.lng"), QStringLiteral("b.lng"),
                                                    QStringLiteral("c.lng")};
        QTest::newRow("hidden entry counts")
            << QStringList{QStringLiteral(".hidden.lng"), QStringLiteral("x.lng"), QStringLiteral("y.lng")};
        QTest::newRow("upper-case extension")
            << QStringList{QStringLiteral("FRANCAIS.LNG"), QStringLiteral("italiano.lng")};
    }
    // The file that comes first must supply every text. A key it lacks gives the default, even if
    // another language file has it.
    void firstListedFileWinsWithoutMerging()
    {
        QFETCH(QStringList, names);
        testsupport::ExecutableDir exe;
        for (int i = 0; i < names.size(); ++i) {
            // Each file holds the shared key and one key of its own.
            const QByteArray n = QByteArray::number(i);
            // For deutsch.lng at index 0 this writes Cancel=from deutsch.lng under Buttons and
            // Key=own 0 under Only0.
            QVERIFY(
                writeBytes(exe.filePath(names[i]),
                           "[Buttons]\nCancel=from " + names[i].toUtf8() + "\n[Only" + n + "]\nKey=own " + n + "\n"));
        }
        // Asked only after all files exist, since adding one can change the order of the listing.
        const QString first = firstListedLanguageEntry(exe.path());
        const int firstIndex = static_cast<int>(names.indexOf(first));
        QVERIFY(firstIndex >= 0);
        QCOMPARE(QFileInfo(i18n::findLanguageFile()).fileName(), first);
        // Repeated lookups must stay with the same file.
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(lookup("Buttons", "Cancel", "Cancel"), QStringLiteral("from ") + first);
            for (int i = 0; i < names.size(); ++i) {
                const QString own =
                    Translate(QStringLiteral("Only%1").arg(i), QStringLiteral("Key"), QStringLiteral("none"));
                // If the second of three files wins, the results are "none", "own 1" and "none".
                QCOMPARE(own, i == firstIndex ? QStringLiteral("own %1").arg(i) : QStringLiteral("none"));
            }
        }
    }

    void folderNamedLikeALanguageFile()
    {
        testsupport::ExecutableDir exe;
        QVERIFY(QDir(exe.path()).mkdir(QStringLiteral("x.lng")));
        // A folder is the only match here; it can't be read as a file, so the lookup falls back to
        // the default.
        QCOMPARE(lookup("Buttons", "Cancel", "Cancel"), QStringLiteral("Cancel"));

        // Beside a real file, the listing's order decides; a folder that comes first gives defaults.
        QVERIFY(QDir(exe.path()).mkdir(QStringLiteral("y.lng")));
        QVERIFY(writeBytes(exe.filePath(QStringLiteral("real.lng")), "[Buttons]\nCancel=Abbrechen\n"));
        // Any of the three entries may come first, so the expected text is worked out from the
        // listing rather than fixed.
        const QString first = firstListedLanguageEntry(exe.path());
        QCOMPARE(lookup("Buttons", "Cancel", "Cancel"),
                 first == QLatin1String("real.lng") ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
    }

    // Every step follows a lookup that has already returned a text, so one remembered from before
    // would show up as the wrong answer, also after the file is removed.
    void changesAreSeenByTheNextLookup()
    {
        testsupport::ExecutableDir exe;
        const QString path = exe.filePath(QStringLiteral("de.lng"));
        QCOMPARE(lookup("Buttons", "OK", "OK"), QStringLiteral("OK"));
        QVERIFY(writeBytes(path, "[Buttons]\nOK=Gut\n"));
        QCOMPARE(lookup("Buttons", "OK", "OK"), QStringLiteral("Gut"));
        QVERIFY(writeBytes(path, "[Buttons]\nOK=Jawohl\n"));
        QCOMPARE(lookup("Buttons", "OK", "OK"), QStringLiteral("Jawohl"));
        QVERIFY(QFile::remove(path));
        QCOMPARE(lookup("Buttons", "OK", "OK"), QStringLiteral("OK"));
    }

    void lookupsOnSeveralThreadsAtOnce()
    {
        testsupport::ExecutableDir exe;
        // The byte-order mark and the non-ASCII letter make each thread go through the decoding as
        // well.
        QVERIFY(
            writeBytes(exe.filePath(QStringLiteral("de.lng")),
                       QStringLiteral("\uFEFF[Captions4]\nChecking=Pr\u00FCfe Medium...\n[Strings]\nWriting=Schreibe\n")
                           .toUtf8()));
        // The threads count mismatches instead of using QCOMPARE, which on failure would return
        // only from the lambda. Both counters are shared, so they must be atomic.
        std::atomic<int> wrong{0};
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // The lambda holds references to the local counters, so all threads must be joined
            // before the function ends. No check that could return early may stand between here
            // and the joins: destroying a running std::thread ends the program.
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    if (lookup("Captions4", "Checking", "Checking disc...") != QStringLiteral("Pr\u00FCfe Medium..."))
                        ++wrong;
                    if (lookup("Strings", "Writing", "Writing to disc") != QStringLiteral("Schreibe"))
                        ++wrong;
                    // This key is not in the file, so the default is the right answer.
                    if (lookup("Strings", "Cancelling", "Cancelling") != QStringLiteral("Cancelling"))
                        ++wrong;
                    ++done;
                }
            });
        }
        // The user-interface thread looks texts up at the same time.
        for (int i = 0; i < 100; ++i)
            if (lookup("Strings", "Writing", "Writing to disc") != QStringLiteral("Schreibe"))
                ++wrong;
        for (std::thread& t : threads)
            t.join();
        // 8 threads times 100 rounds; the loop on the main thread isn't counted. It shows that no
        // thread stopped early, without which zero mismatches would prove little.
        QCOMPARE(done.load(), 800);
        QCOMPARE(wrong.load(), 0);
    }

    void heldTexts()
    {
        testsupport::ExecutableDir exe;
        // With no language file yet, the built-in English texts are returned.
        const i18n::THeldTexts plain = i18n::lookUpHeldTexts();
        QCOMPARE(plain.BurnSuccess, QStringLiteral("Burn process completed successfully."));
        QCOMPARE(plain.Cancelled, QStringLiteral("Operation cancelled by user."));
        QCOMPARE(plain.Writing, QStringLiteral("Writing to disc"));

        // Each entry tests one rule: two sentences lack their full stop, Writing stands in a
        // section it isn't read from, TestWriting already ends in dots, and MB is left empty.
        QVERIFY(writeBytes(exe.filePath(QStringLiteral("de.lng")),
                           "[Messages]\nBurnSuccess=Brennvorgang erfolgreich abgeschlossen\n"
                           "[Captions4]\nCancelled=Vom Benutzer abgebrochen\nWriting=Falscher Abschnitt\n"
                           "TestWriting=Testschreiben...\n[Strings2]\nMB=\n"));
        const i18n::THeldTexts translated = i18n::lookUpHeldTexts();
        // The full stop missing in the file is added to the held text.
        QCOMPARE(translated.BurnSuccess, QStringLiteral("Brennvorgang erfolgreich abgeschlossen."));
        QCOMPARE(translated.Cancelled, QStringLiteral("Vom Benutzer abgebrochen."));
        // The Writing under Captions4 is ignored and the default stays.
        QCOMPARE(translated.Writing, QStringLiteral("Writing to disc"));
        // A text ending in three dots comes back unchanged, with no fourth.
        QCOMPARE(translated.TestWriting, QStringLiteral("Testschreiben..."));
        // An empty translation is kept as empty and not replaced by the default.
        QCOMPARE(translated.MB, QString());
        QCOMPARE(translated.Checking, QStringLiteral("Checking disc..."));
    }
};

QUORVEL_CORE_TEST_MAIN(TranslateTest)
#include "test_translate.moc"
