// SPDX-License-Identifier: GPL-2.0-or-later
// The real libburn engine on virtual optical recorders: what it finds in the drives, and how it
// writes to each kind of disc.

#include "CoreTestSupport.h"
#include "Sanitizers.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>


using namespace engine;
using namespace std::chrono_literals;
using rig::driveSection;
using rig::fileSystemStart;
using rig::tracksOf;

namespace {

// One row of the table in listsEveryDriveWithItsDisc: what goes into a drive's section, and what
// the engine must then report. The disc text is pasted behind "Disc=", so it may carry further
// configuration lines, as "bd-re\nFormatted=0" does.
struct DiscCase {
    const char* disc;
    const char* state;
    // The exact code get_MediaType must return; 0 in the row for an empty drive.
    int mediaType;
    bool blankTrack; // one blank track with the free space
    // Recorded tracks come before the blank one, so a row expects recordedTracks plus one if
    // blankTrack is set: 1 + 1 = 2 for the appendable cd-rw.
    int recordedTracks;
};

} // namespace

// Each test configures a rig of its own, so no disc state passes from one test to the next; only
// the image in m_iso is shared, and the tests only read it. The order within a test matters: setUp
// puts the discs in, then rig.engine() looks for drives, then the sink is attached, then a write
// starts. Results are checked from two sides, the disc as the rig holds it and the tracks as the
// engine reports them.
class TestOpticalEngine : public QObject {
    Q_OBJECT

private:
    // Deletes its folder, and the image in it, when the test object is destroyed, so the path in
    // m_iso holds good for the whole run.
    QTemporaryDir m_dir;
    QString m_iso; // a small real ISO image

private slots:
    // Qt Test runs this once before the other slots, the _data ones included;
    // overwriteableDiscsHoldingAFileSystemAreNotBlank_data relies on that when it reads m_iso. If
    // a check fails here, none of the tests run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_iso = kit::makeIso(m_dir.path(), QStringLiteral("sample.iso"), 600 * 1024 + 77);
        QVERIFY2(!m_iso.isEmpty(), "xorriso could not make the test image");
    }

    void configurationMistakesAreRefusedWithTheirLine_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown key") << QByteArray("[Drive0]\nDisc=dvd-r\nSpeed=4\n")
                                     << QStringLiteral("vdrives.ini:3: cannot use Speed=4");
        QTest::newRow("unknown disc") << QByteArray("[Drive0]\nDisc=hd-dvd\n")
                                      << QStringLiteral("vdrives.ini:2: cannot use Disc=hd-dvd");
        QTest::newRow("bad number") << QByteArray("[Drive0]\nMediumErrorAt=ten\n")
                                    << QStringLiteral("vdrives.ini:2: cannot use MediumErrorAt=ten");
        QTest::newRow("bad section") << QByteArray("[Recorder0]\n")
                                     << QStringLiteral("vdrives.ini:1: expected a section");
        QTest::newRow("key outside a section")
            << QByteArray("Disc=dvd-r\n") << QStringLiteral("vdrives.ini:1: expected Key=Value");
        // Here each line is valid alone and only Writes and Disc together conflict, so the message
        // names the section instead of a line.
        QTest::newRow("disc the drive cannot hold") << QByteArray("[Drive2]\nWrites=cd,dvd\nDisc=bd-re\n")
                                                    << QStringLiteral("vdrives.ini: [Drive2] cannot hold bd-re");
    }

    // The expected text is looked for inside the message, so the message may say more around it.
    // No engine is started: setUp itself has to refuse.
    void configurationMistakesAreRefusedWithTheirLine()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QString, error);
        rig::VirtualRig rig;
        QString why;
        QVERIFY(!rig.setUp(configuration, &why));
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    void listsEveryDriveWithItsDisc()
    {
        // Media type codes of the program's table; a written disc shows its track, an open one
        // a blank track behind it.
        const std::vector<DiscCase> cases{
            {"none", "blank", 0, false, 0},
            {"cd-r", "blank", 10, true, 0},
            {"cd-rw", "appendable", 9, true, 1},
            {"dvd-r", "closed", 3, false, 1},
            {"dvd-rw", "blank", 4, true, 0},
            {"dvd-rw-overwrite", "blank", 4, true, 0},
            {"dvd+r", "appendable", 6, true, 1},
            {"dvd+rw", "blank", 5, true, 0},
            {"dvd-ram", "blank", 2, true, 0},
            {"bd-r", "blank", 14, true, 0},
            {"bd-re", "blank", 15, true, 0},
            {"bd-re\nFormatted=0", "blank", 15, true, 0},
            {"dvd+rw\nFormatted=0", "blank", 5, true, 0},
        };
        QByteArray config;
        // Row i becomes drive i and carries i in its product name, which lets the names below
        // prove that the engine lists the drives in order. Row 11 gives "Product=DRIVE 11",
        // "Disc=bd-re", "Formatted=0", "State=blank".
        for (std::size_t i = 0; i < cases.size(); ++i)
            config += driveSection(int(i),
                                   QByteArray("Product=DRIVE ") + QByteArray::number(int(i)) +
                                       "\nDisc=" + cases[i].disc + "\nState=" + cases[i].state);
        rig::VirtualRig rig;
        QString error;
        QVERIFY2(rig.setUp(config, &error), qPrintable(error));
        auto burner = rig.engine(&error);
        QVERIFY2(burner, qPrintable(error));
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const DiscCase& c = cases[i];
            auto device = burner->GetDevice(std::int16_t(i));
            // A single arg() fills both places, since it replaces every occurrence of %1: drive 2
            // must be "QUORVEL DRIVE 2 (/dev/sr2)".
            QCOMPARE(device->get_DeviceName(), QStringLiteral("QUORVEL DRIVE %1 (/dev/sr%1)").arg(i));
            QCOMPARE(device->get_CanWritePrimary(), WordTrue);
            QCOMPARE(device->get_CanWriteSecondary(), WordTrue);
            // Holds for the empty drive too: it counts as ready, with media type 0 and no tracks.
            QVERIFY2(fromWordBool(device->IsUnitReady(WordTrue)), c.disc);
            QCOMPARE(device->get_MediaInfo()->get_MediaType(), c.mediaType);
            const auto tracks = tracksOf(*device);
            // Gives 0 for the empty drive, 1 for a blank or closed disc and 2 for an appendable
            // one.
            QCOMPARE(int(tracks.size()), c.recordedTracks + (c.blankTrack ? 1 : 0));
            for (int t = 0; t < c.recordedTracks; ++t)
                QVERIFY2(!fromWordBool(tracks[std::size_t(t)]->get_IsBlank()), c.disc);
            if (c.blankTrack) {
                QVERIFY2(fromWordBool(tracks.back()->get_IsBlank()), c.disc);
                // One lower bound for every kind of disc: 300000 blocks of 2048 bytes are about
                // 614 MB, which a common 700 MB CD still exceeds.
                QVERIFY2(tracks.back()->get_FreeBlocks() > 300000, c.disc);
            }
        }
    }

    // The test itself plays the other program, through an exclusive open made before the engine
    // looks for drives. The held drive must still be counted, or the drives behind it would change
    // their numbers.
    void aDriveAnotherProgramHoldsIsListedNotReady()
    {
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r") + driveSection(1, "Product=HELD\nDisc=dvd-r")));
        // Another program has the drive, as a burning program or a mount has.
        const int holder = ::open("/dev/sr1", O_RDWR | O_EXCL | O_NDELAY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        auto burner = rig.engine();
        QVERIFY(burner);
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(2));
        auto held = burner->GetDevice(1);
        // Only the device path at the end is required; what the engine can say of the drive's
        // maker and product while it is held is left open.
        QVERIFY2(held->get_DeviceName().endsWith(QStringLiteral("(/dev/sr1)")), qPrintable(held->get_DeviceName()));
        QCOMPARE(held->IsUnitReady(WordFalse), WordFalse);
        // The hold on one drive must not make its neighbour look busy.
        QCOMPARE(burner->GetDevice(0)->IsUnitReady(WordFalse), WordTrue);
        // Free again: the next look finds it as it is.
        ::close(holder);
        // Asked through the same device object, without a new engine or a new scan.
        QCOMPARE(held->IsUnitReady(WordTrue), WordTrue);
        QCOMPARE(held->get_MediaInfo()->get_MediaType(), 3);
    }

    void writesTheImageAndLeavesTheDiscInItsState_data()
    {
        QTest::addColumn<QByteArray>("disc");
        QTest::addColumn<bool>("finalize");
        QTest::addColumn<int>("discAfter"); // 0 blank or overwriteable, 1 appendable, 2 closed
        // On these write-once discs the Finalize setting alone decides between closed and
        // appendable, so each gets both rows.
        for (const char* disc : {"dvd-r", "dvd+r", "bd-r", "cd-r"}) {
            QTest::addRow("%s finalized", disc) << QByteArray(disc) << true << 2;
            QTest::addRow("%s left open", disc) << QByteArray(disc) << false << 1;
        }
        for (const char* disc : {"dvd-rw", "cd-rw"})
            QTest::addRow("%s finalized", disc) << QByteArray(disc) << true << 2;
        // These discs are written in place and have no closed state to reach, so 0 is expected
        // although finalize is true.
        for (const char* disc : {"dvd+rw", "bd-re", "dvd-ram", "dvd-rw-overwrite"})
            QTest::addRow("%s", disc) << QByteArray(disc) << true << 0;
        // libburn formats an unformatted DVD+RW before it writes.
        QTest::addRow("dvd+rw unformatted") << QByteArray("dvd+rw\nFormatted=0") << true << 0;
        QTest::addRow("bd-re unformatted") << QByteArray("bd-re\nFormatted=0") << true << 0;
    }

    // Checks three things after one write: the bytes on the disc, the state of its tracks, and
    // what the engine then shows. The 7 is only the number under which the sink files this write's
    // events.
    void writesTheImageAndLeavesTheDiscInItsState()
    {
        QFETCH(QByteArray, disc);
        QFETCH(bool, finalize);
        QFETCH(int, discAfter);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=" + disc)));
        auto burner = rig.engine();
        QVERIFY(burner);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        // The settings in braces are, in order, test write, finalize and, where given, underrun
        // protection.
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 7, {false, finalize});
        QVERIFY2(sink.waitForEnd(7) == WriteStatusCompleted, qPrintable(sink.errorText(7)));

        // The image, then at most the zeros that fill libburn's last 32 or 64 KiB chunk.
        const QByteArray image = kit::readAll(m_iso);
        // Reads 128 KiB past the image, more than the largest padding, so that stray data behind
        // it would show.
        const QByteArray onDisc = rig.discBytes(0, image.size() + 128 * 1024);
        QCOMPARE(onDisc.left(image.size()), image);
        // The comparison before this one fails on a short read, so the length computed here cannot
        // be negative.
        QCOMPARE(onDisc.mid(image.size()), QByteArray(onDisc.size() - image.size(), '\0'));
        const auto state = rig.disc(0);
        QVERIFY(state);
        const bool sequential = vdrive::factsOf(state->medium).sequential;
        // Ties the table to the virtual drive's own facts: a row with discAfter 0 must name a disc
        // that is not sequential, and the other rows one that is.
        QCOMPARE(sequential, discAfter != 0);
        if (sequential) {
            QCOMPARE(int(state->tracks.size()), 1);
            // The track is closed even when the disc is left open; only finalized tells the two
            // apart.
            QVERIFY(state->tracks[0].closed);
            QCOMPARE(state->finalized, discAfter == 2);
        }
        // What the engine shows now: a closed disc its one track, an open one a blank track too.
        QTRY_VERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        const auto tracks = tracksOf(*device);
        // An appendable disc (1) shows its recorded track and the blank one behind it; a closed
        // disc (2) and an overwriteable one (0) show a single track.
        QCOMPARE(int(tracks.size()), discAfter == 1 ? 2 : 1);
        QVERIFY(!fromWordBool(tracks.front()->get_IsBlank()));
    }

    // The two settings reach the drive only through the write parameters page (and, for
    // Finalize, the disc's state after the write); each row turns one of them off, so that one
    // forced on, or tied to the other, shows.
    void finalizeAndUnderrunProtectionReachTheDrive_data()
    {
        QTest::addColumn<QByteArray>("disc");
        QTest::addColumn<bool>("finalize");
        QTest::addColumn<bool>("underrunProtection");
        for (const char* disc : {"cd-r", "dvd-r"}) {
            QTest::addRow("%s left open, protected", disc) << QByteArray(disc) << false << true;
            QTest::addRow("%s finalized, unprotected", disc) << QByteArray(disc) << true << false;
        }
    }

    // Reads back the last write parameters page the drive received, then the disc's state, so a
    // setting lost on the way to the drive shows even though the write completes.
    void finalizeAndUnderrunProtectionReachTheDrive()
    {
        QFETCH(QByteArray, disc);
        QFETCH(bool, finalize);
        QFETCH(bool, underrunProtection);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=" + disc)));
        auto burner = rig.engine();
        QVERIFY(burner);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 4, {false, finalize, underrunProtection});
        QVERIFY2(sink.waitForEnd(4) == WriteStatusCompleted, qPrintable(sink.errorText(4)));
        const auto page = rig.lastWriteParameters(0);
        // Must come before the page is used below; there is nothing to compare if the drive got no
        // such page.
        QVERIFY(page);
        QCOMPARE(page->bufferUnderrunFree, underrunProtection);
        // 3: the next session may follow; 0: the disc is closed with this one.
        QCOMPARE(page->multiSession, finalize ? 0 : 3);
        const auto state = rig.disc(0);
        QVERIFY(state);
        QCOMPARE(state->finalized, finalize);
    }

    void testWriteLeavesTheDiscBlankOrIsRefused_data()
    {
        QTest::addColumn<QByteArray>("drive");
        QTest::addColumn<bool>("simulates");
        QTest::newRow("dvd-r") << QByteArray("Disc=dvd-r") << true;
        QTest::newRow("dvd-rw") << QByteArray("Disc=dvd-rw") << true;
        QTest::newRow("cd-r") << QByteArray("Disc=cd-r") << true;
        // The same disc as the row above, refused because of the drive; in the loop below the kind
        // of disc is the reason.
        QTest::newRow("cd-r, drive without test write") << QByteArray("Disc=cd-r\nCanSimulate=0") << false;
        for (const char* disc : {"dvd+r", "bd-r", "dvd+rw", "bd-re", "dvd-ram"})
            QTest::newRow(disc) << QByteArray("Disc=") + disc << false;
    }

    void testWriteLeavesTheDiscBlankOrIsRefused()
    {
        QFETCH(QByteArray, drive);
        QFETCH(bool, simulates);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, drive)));
        // Taken before the engine exists, so that anything the engine does to the disc counts as a
        // change.
        const auto before = rig.disc(0);
        auto burner = rig.engine();
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        // Finalize is on as well: a test write that really closed the disc would be caught by the
        // comparison of finalized below.
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 3, {true, true});
        const int end = sink.waitForEnd(3);
        if (simulates) {
            QVERIFY2(end == WriteStatusCompleted, qPrintable(sink.errorText(3)));
        } else {
            QCOMPARE(end, int(WriteStatusFailed));
            QCOMPARE(sink.errorText(3), QStringLiteral("The recorder cannot test-write this kind of disc."));
        }
        // Nothing reached the disc, and it reads as before.
        QCOMPARE(rig.discBytes(0, 1024 * 1024).count('\0'), rig.discBytes(0, 1024 * 1024).size());
        const auto after = rig.disc(0);
        // Both are dereferenced in the lines that follow, so both have to be there first.
        QVERIFY(after && before);
        QCOMPARE(after->tracks.size(), before->tracks.size());
        QCOMPARE(after->finalized, before->finalized);
        QTRY_VERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        const auto tracks = tracksOf(*device);
        QCOMPARE(int(tracks.size()), 1);
        QVERIFY(fromWordBool(tracks[0]->get_IsBlank()));
    }

    // Overwriteable discs always read as blank to libburn: the engine looks at their first
    // 64 KiB itself, and whatever it finds there besides zeros makes the disc one to keep.
    void overwriteableDiscsHoldingAFileSystemAreNotBlank_data()
    {
        QTest::addColumn<QByteArray>("disc");
        QTest::addColumn<QByteArray>("content");
        for (const char* disc : {"dvd+rw", "dvd-ram", "bd-re"}) {
            QTest::addRow("%s ext2", disc) << QByteArray(disc) << fileSystemStart("ext2");
            QTest::addRow("%s fat", disc) << QByteArray(disc) << fileSystemStart("fat");
            // The counter-case: a disc written with nothing but zeros must still be reported as
            // blank.
            QTest::addRow("%s zeros", disc) << QByteArray(disc) << QByteArray(64 * 1024, '\0');
            // An ISO 9660 volume descriptor starts 32 KiB into the image, so 64 KiB is enough to
            // include it.
            QTest::addRow("%s iso9660", disc) << QByteArray(disc) << kit::readAll(m_iso).left(64 * 1024);
        }
    }

    void overwriteableDiscsHoldingAFileSystemAreNotBlank()
    {
        QFETCH(QByteArray, disc);
        QFETCH(QByteArray, content);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=" + disc)));
        // The content has to be on the disc before the engine first looks at it.
        QVERIFY(rig.putBytes(0, content));
        auto burner = rig.engine();
        auto device = burner->GetDevice(0);
        QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        const auto tracks = tracksOf(*device);
        QCOMPARE(int(tracks.size()), 1);
        // The expectation comes from the content itself: 65536 zeros in 65536 bytes mean no data,
        // and a single other byte means the disc holds some.
        const bool holdsData = content.count('\0') != content.size();
        QCOMPARE(fromWordBool(tracks[0]->get_IsBlank()), !holdsData);
    }

    // The discs live in files beside their backing files: another program on the same virtual
    // drives (xorriso, with the library preloaded) sees what the engine wrote, and the engine
    // sees what it wrote.
    void discsAreSharedWithOtherProcesses()
    {
#ifdef QUORVEL_SANITIZED
        QSKIP("the library is built with a sanitizer here, which a program built without one cannot preload");
#endif
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd+r") + driveSection(1, "Disc=bd-r")));
        // Runs xorriso to its end and returns all its output, or a fixed text if waitForFinished
        // reports failure within two minutes. The exit status is not looked at: callers judge by
        // the disc or by the text.
        auto xorriso = [&rig](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Set only in the child's copy of the environment. The library puts the virtual drives
            // in place of /dev/sr0 and /dev/sr1, and the next variable points it to this rig's
            // configuration, so both programs see the same discs.
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVEL_VDRIVE_LIBRARY));
            env.insert(QStringLiteral("QUORVEL_VDRIVES"), rig.folder() + QStringLiteral("/vdrives.ini"));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("xorriso"), args);
            return p.waitForFinished(120000) ? QString::fromLocal8Bit(p.readAll()) : QStringLiteral("xorriso hangs");
        };
        // The other program writes a session to drive 0 and leaves it open.
        const QString wrote = xorriso({QStringLiteral("-outdev"), QStringLiteral("/dev/sr0"), QStringLiteral("-map"),
                                       m_iso, QStringLiteral("/image.iso"), QStringLiteral("-commit")});
        QVERIFY2(rig.disc(0)->tracks.size() == 1, qPrintable(wrote));

        // Started only after xorriso has ended, so its first look at drive 0 already finds the
        // written session.
        auto burner = rig.engine();
        auto written = burner->GetDevice(0);
        QVERIFY(fromWordBool(written->IsUnitReady(WordTrue)));
        auto tracks = tracksOf(*written);
        // The recorded track and a blank one, since xorriso left the disc appendable.
        QCOMPARE(int(tracks.size()), 2);
        QVERIFY(!fromWordBool(tracks[0]->get_IsBlank()));

        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto blank = burner->GetDevice(1);
        // Finalize is off, because the table of contents below must call the disc appendable.
        rig::startWrite(burner->CreateDataImage(), blank, m_iso, 1, {false, false});
        QVERIFY2(sink.waitForEnd(1) == WriteStatusCompleted, qPrintable(sink.errorText(1)));
        // A finished write keeps its drive until it is let go, so both devices and the engine are
        // dropped before xorriso opens /dev/sr1.
        written.reset();
        blank.reset();
        burner.reset();
        const QString toc = xorriso({QStringLiteral("-indev"), QStringLiteral("/dev/sr1"), QStringLiteral("-toc")});
        // This and the next check match xorriso's own wording, its spacing included.
        QVERIFY2(toc.contains(QStringLiteral("is written , is appendable")), qPrintable(toc));
        QVERIFY2(toc.contains(QStringLiteral("ISO session  :   1")), qPrintable(toc));
    }
};

QUORVEL_CORE_TEST_MAIN(TestOpticalEngine)
#include "test_optical_engine.moc"
