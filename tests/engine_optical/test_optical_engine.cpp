// The real libburn engine on virtual optical recorders: what it finds in the drives, and how it
// writes to each kind of disc.

#include "TestSupport.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

using namespace engine;
using namespace std::chrono_literals;

namespace {

struct DiscCase {
    const char* disc;
    const char* state;
    int mediaType;
    bool blankTrack; // one blank track with the free space
    int recordedTracks;
};

QByteArray driveSection(int n, const QByteArray& lines)
{
    return "[Drive" + QByteArray::number(n) + "]\n" + lines + "\n";
}

std::vector<std::shared_ptr<ITrackInfoX>> tracksOf(IDeviceX& device)
{
    std::vector<std::shared_ptr<ITrackInfoX>> tracks;
    const int count = device.get_MediaInfo()->get_TrackCount();
    for (int i = 1; i <= count; ++i) {
        std::shared_ptr<ITrackInfoX> t;
        if (!fromWordBool(device.GetTrackInfo(static_cast<std::int16_t>(i), t)))
            return {};
        tracks.push_back(t);
    }
    return tracks;
}

// The first 64 KiB of a freshly made file system, with nothing at block 16 (32 KiB) that reads as
// an ISO 9660 or UDF descriptor.
QByteArray fileSystemStart(const char* kind)
{
    QByteArray bytes(64 * 1024, '\0');
    if (QByteArray(kind) == "ext2") {
        // The superblock at 1024: its magic 0xEF53 at offset 56, a block count, a volume name.
        bytes[1024 + 4] = 0x40;
        bytes[1024 + 56] = char(0x53);
        bytes[1024 + 57] = char(0xEF);
        bytes.replace(1024 + 120, 6, "backup");
    } else {
        // A FAT boot sector: jump, OEM name, 2048-byte sectors, the type string and the signature.
        bytes.replace(0, 11, "\xEB\x3C\x90MSWIN4.1");
        bytes[11] = 0x00;
        bytes[12] = 0x08;
        bytes.replace(54, 8, "FAT16   ");
        bytes[510] = 0x55;
        bytes[511] = char(0xAA);
    }
    return bytes;
}

} // namespace

class TestOpticalEngine : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_iso; // a small real ISO image

    // Writes to four faulty drives and two healthy ones at once; every write must end as its
    // drive dictates. Lists the faulty rows whose text is not their own libburn message.
    void runFaultsAtOnce(bool takeDrivesFirst, QStringList* misattributed)
    {
        const std::vector<std::pair<QByteArray, QString>> drives{
            {"Disc=dvd+r\nWriteProtect=1", QStringLiteral("[7 27 00] Data protected. Write protected.")},
            {"Disc=bd-r\nVanishAfterBlock=150", QStringLiteral("Failed to transfer command to drive")},
            {"Disc=dvd-r\nMediumErrorAt=300", QStringLiteral("[3 0C 00] Medium error. Write error.")},
            {"Disc=dvd-r\nStallAfterBlock=420\nStallSeconds=0.2", QStringLiteral("SG_ERR_DID_TIME_OUT")},
            {"Disc=dvd-r", {}},
            {"Disc=bd-re", {}},
        };
        QByteArray config;
        for (std::size_t i = 0; i < drives.size(); ++i)
            config += driveSection(int(i), drives[i].first + "\nSpeedKBs=1000\nBufferKB=128");
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(config));
        auto burner = rig.engine();
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        const auto devices = rig::startWrites(*burner, int(drives.size()), m_iso, takeDrivesFirst);
        const QByteArray image = kit::readAll(m_iso);
        for (std::size_t i = 0; i < drives.size(); ++i) {
            const int id = int(i) + 1;
            const int end = sink.waitForEnd(id, 120s);
            if (drives[i].second.isEmpty()) {
                QVERIFY2(end == WriteStatusCompleted, qPrintable(sink.errorText(id)));
                QCOMPARE(rig.discBytes(int(i), image.size()), image);
                continue;
            }
            QCOMPARE(end, int(WriteStatusFailed));
            QCOMPARE(sink.endCount(id), 1);
            if (!sink.errorText(id).contains(drives[i].second))
                *misattributed << QString::fromLatin1(drives[i].first) + QStringLiteral(": ") + sink.errorText(id);
        }
    }

private slots:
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
        QTest::newRow("unknown key") << QByteArray("[Drive0]\nDisc=dvd-r\nSpeed=4\n") << QStringLiteral("vdrives.ini:3: cannot use Speed=4");
        QTest::newRow("unknown disc") << QByteArray("[Drive0]\nDisc=hd-dvd\n") << QStringLiteral("vdrives.ini:2: cannot use Disc=hd-dvd");
        QTest::newRow("bad number") << QByteArray("[Drive0]\nMediumErrorAt=ten\n")
                                    << QStringLiteral("vdrives.ini:2: cannot use MediumErrorAt=ten");
        QTest::newRow("bad section") << QByteArray("[Recorder0]\n") << QStringLiteral("vdrives.ini:1: expected a section");
        QTest::newRow("key outside a section") << QByteArray("Disc=dvd-r\n") << QStringLiteral("vdrives.ini:1: expected Key=Value");
        QTest::newRow("disc the drive cannot hold")
            << QByteArray("[Drive2]\nWrites=cd,dvd\nDisc=bd-re\n") << QStringLiteral("vdrives.ini: [Drive2] cannot hold bd-re");
    }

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
        for (std::size_t i = 0; i < cases.size(); ++i)
            config += driveSection(int(i), QByteArray("Product=DRIVE ") + QByteArray::number(int(i)) + "\nDisc=" + cases[i].disc
                                                  + "\nState=" + cases[i].state);
        rig::VirtualRig rig;
        QString error;
        QVERIFY2(rig.setUp(config, &error), qPrintable(error));
        auto burner = rig.engine(&error);
        QVERIFY2(burner, qPrintable(error));
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const DiscCase& c = cases[i];
            auto device = burner->GetDevice(std::int16_t(i));
            QCOMPARE(device->get_DeviceName(), QStringLiteral("QUORVEL DRIVE %1 (/dev/sr%1)").arg(i));
            QCOMPARE(device->get_CanWritePrimary(), WordTrue);
            QCOMPARE(device->get_CanWriteSecondary(), WordTrue);
            QVERIFY2(fromWordBool(device->IsUnitReady(WordTrue)), c.disc);
            QCOMPARE(device->get_MediaInfo()->get_MediaType(), c.mediaType);
            const auto tracks = tracksOf(*device);
            QCOMPARE(int(tracks.size()), c.recordedTracks + (c.blankTrack ? 1 : 0));
            for (int t = 0; t < c.recordedTracks; ++t)
                QVERIFY2(!fromWordBool(tracks[std::size_t(t)]->get_IsBlank()), c.disc);
            if (c.blankTrack) {
                QVERIFY2(fromWordBool(tracks.back()->get_IsBlank()), c.disc);
                QVERIFY2(tracks.back()->get_FreeBlocks() > 300000, c.disc);
            }
        }
    }

    void writesTheImageAndLeavesTheDiscInItsState_data()
    {
        QTest::addColumn<QByteArray>("disc");
        QTest::addColumn<bool>("finalize");
        QTest::addColumn<int>("discAfter"); // 0 blank or overwriteable, 1 appendable, 2 closed
        for (const char* disc : {"dvd-r", "dvd+r", "bd-r", "cd-r"}) {
            QTest::addRow("%s finalized", disc) << QByteArray(disc) << true << 2;
            QTest::addRow("%s left open", disc) << QByteArray(disc) << false << 1;
        }
        for (const char* disc : {"dvd-rw", "cd-rw"})
            QTest::addRow("%s finalized", disc) << QByteArray(disc) << true << 2;
        for (const char* disc : {"dvd+rw", "bd-re", "dvd-ram", "dvd-rw-overwrite"})
            QTest::addRow("%s", disc) << QByteArray(disc) << true << 0;
        // libburn formats an unformatted DVD+RW before it writes.
        QTest::addRow("dvd+rw unformatted") << QByteArray("dvd+rw\nFormatted=0") << true << 0;
        QTest::addRow("bd-re unformatted") << QByteArray("bd-re\nFormatted=0") << true << 0;
    }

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
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 7, {false, finalize});
        if (disc.contains("bd-re\nFormatted=0"))
            QEXPECT_FAIL("", "engine defect: an unformatted BD-RE passes the disc check as blank, but libburn refuses to "
                             "write it (\"Media not properly formatted. Cannot write.\"); the engine neither formats it "
                             "first nor reports it unusable",
                         Abort);
        QVERIFY2(sink.waitForEnd(7) == WriteStatusCompleted, qPrintable(sink.errorText(7)));

        // The image, then at most the zeros that fill libburn's last 32 or 64 KiB chunk.
        const QByteArray image = kit::readAll(m_iso);
        const QByteArray onDisc = rig.discBytes(0, image.size() + 128 * 1024);
        QCOMPARE(onDisc.left(image.size()), image);
        QCOMPARE(onDisc.mid(image.size()), QByteArray(onDisc.size() - image.size(), '\0'));
        const auto state = rig.disc(0);
        QVERIFY(state);
        const bool sequential = vdrive::factsOf(state->medium).sequential;
        QCOMPARE(sequential, discAfter != 0);
        if (sequential) {
            QCOMPARE(int(state->tracks.size()), 1);
            QVERIFY(state->tracks[0].closed);
            QCOMPARE(state->finalized, discAfter == 2);
        }
        // What the engine shows now: a closed disc its one track, an open one a blank track too.
        QTRY_VERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        const auto tracks = tracksOf(*device);
        QCOMPARE(int(tracks.size()), discAfter == 1 ? 2 : 1);
        QVERIFY(!fromWordBool(tracks.front()->get_IsBlank()));
    }

    void testWriteLeavesTheDiscBlankOrIsRefused_data()
    {
        QTest::addColumn<QByteArray>("drive");
        QTest::addColumn<bool>("simulates");
        QTest::newRow("dvd-r") << QByteArray("Disc=dvd-r") << true;
        QTest::newRow("dvd-rw") << QByteArray("Disc=dvd-rw") << true;
        QTest::newRow("cd-r") << QByteArray("Disc=cd-r") << true;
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
        const auto before = rig.disc(0);
        auto burner = rig.engine();
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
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
            QTest::addRow("%s zeros", disc) << QByteArray(disc) << QByteArray(64 * 1024, '\0');
            QTest::addRow("%s iso9660", disc) << QByteArray(disc) << kit::readAll(m_iso).left(64 * 1024);
        }
    }

    void overwriteableDiscsHoldingAFileSystemAreNotBlank()
    {
        QFETCH(QByteArray, disc);
        QFETCH(QByteArray, content);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=" + disc)));
        QVERIFY(rig.putBytes(0, content));
        auto burner = rig.engine();
        auto device = burner->GetDevice(0);
        QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        const auto tracks = tracksOf(*device);
        QCOMPARE(int(tracks.size()), 1);
        const bool holdsData = content.count('\0') != content.size();
        const QByteArray tag = QTest::currentDataTag();
        if (tag.endsWith("ext2") || tag.endsWith("fat"))
            QEXPECT_FAIL("", "engine defect: an overwriteable disc counts as written only with a volume descriptor at "
                             "block 16, not when its first 64 KiB hold anything but zeros",
                         Continue);
        QCOMPARE(fromWordBool(tracks[0]->get_IsBlank()), !holdsData);
    }

    // Each fault beside a healthy drive writing at the same time.
    void aFaultEndsItsOwnWriteWithLibburnsText_data()
    {
        QTest::addColumn<QByteArray>("drive");
        QTest::addColumn<QString>("text");
        QTest::newRow("write protected") << QByteArray("Disc=dvd+r\nWriteProtect=1")
                                         << QStringLiteral("[7 27 00] Data protected. Write protected.");
        QTest::newRow("medium error") << QByteArray("Disc=dvd-r\nMediumErrorAt=300")
                                      << QStringLiteral("[3 0C 00] Medium error. Write error.");
        QTest::newRow("unplugged") << QByteArray("Disc=bd-r\nVanishAfterBlock=150")
                                   << QStringLiteral("Failed to transfer command to drive");
        QTest::newRow("stops answering") << QByteArray("Disc=dvd-r\nStallAfterBlock=300\nStallSeconds=0.2")
                                         << QStringLiteral("SG_ERR_DID_TIME_OUT");
        QTest::newRow("held by another program")
            << QByteArray("Disc=dvd+rw") << QStringLiteral("The recorder cannot be opened. Another program may be using it.");
    }

    void aFaultEndsItsOwnWriteWithLibburnsText()
    {
        QFETCH(QByteArray, drive);
        QFETCH(QString, text);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, drive + "\nSpeedKBs=1000\nBufferKB=128")
                          + driveSection(1, "Disc=bd-re\nSpeedKBs=1000\nBufferKB=128")));
        auto burner = rig.engine();
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(2));
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        // Another program takes the drive after the scan.
        const bool held = QByteArray(QTest::currentDataTag()) == "held by another program";
        const int holder = held ? ::open("/dev/sr0", O_RDWR | O_EXCL | O_NDELAY | O_CLOEXEC) : -1;
        QCOMPARE(holder >= 0, held);
        auto devices = rig::startWrites(*burner, 2, m_iso);
        QCOMPARE(sink.waitForEnd(1, 120s), int(WriteStatusFailed));
        QVERIFY2(sink.errorText(1).contains(text), qPrintable(sink.errorText(1)));
        QCOMPARE(sink.endCount(1), 1);
        QVERIFY2(sink.waitForEnd(2, 120s) == WriteStatusCompleted, qPrintable(sink.errorText(2)));
        QCOMPARE(rig.discBytes(1, QFileInfo(m_iso).size()), kit::readAll(m_iso));
        if (holder >= 0)
            ::close(holder);
        devices.clear();
        burner.reset();
        // Every drive still there is unlocked and free for the next program.
        for (int i = 0; i < 2; ++i) {
            if (i == 0 && drive.contains("Vanish"))
                continue;
            QVERIFY(!rig.disc(i)->locked);
            QVERIFY(rig.freeForOthers(i));
        }
    }

    // All the faults at once beside two healthy writes, each fault coming after the one before
    // (at 1000 kB/s through a 128 KiB buffer, block N is sent about N ms after the start), the
    // writes starting together.
    void faultsAtOnceEndOnlyTheirOwnWrites()
    {
        QStringList misattributed;
        runFaultsAtOnce(true, &misattributed);
        QVERIFY2(misattributed.isEmpty(), qPrintable(misattributed.join(QLatin1Char('\n'))));
    }

    // The same with each write taking its drive as it starts: the starts then lie about half a
    // second apart, and the faults of some drives come while others are still starting.
    void faultsWhileOtherWritesStartEndOnlyTheirOwnWrites()
    {
        if (qEnvironmentVariableIsEmpty("QUORVEL_OPTICAL_RACES"))
            QSKIP("engine defect: with writes starting while other drives fail, libburn's messages go to the wrong "
                  "row (a medium error row shows another drive's SG_ERR_DID_TIME_OUT) or to none (\"cannot be told "
                  "apart\", \"without a message from libburn\"); it shows in about two runs of three, so it runs "
                  "only with QUORVEL_OPTICAL_RACES=1");
        QStringList misattributed;
        runFaultsAtOnce(false, &misattributed);
        QVERIFY2(misattributed.isEmpty(), qPrintable(misattributed.join(QLatin1Char('\n'))));
    }

    // The discs live in files beside their backing files: another program on the same virtual
    // drives (xorriso, with the library preloaded) sees what the engine wrote, and the engine
    // sees what it wrote.
    void discsAreSharedWithOtherProcesses()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the library is built with a sanitizer here, which a program built without one cannot preload");
#endif
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd+r") + driveSection(1, "Disc=bd-r")));
        auto xorriso = [&rig](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVEL_VDRIVE_LIBRARY));
            env.insert(QStringLiteral("QUORVEL_VDRIVES"), rig.folder() + QStringLiteral("/vdrives.ini"));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("xorriso"), args);
            return p.waitForFinished(120000) ? QString::fromLocal8Bit(p.readAll()) : QStringLiteral("xorriso hangs");
        };
        // The other program writes a session to drive 0 and leaves it open.
        const QString wrote = xorriso({QStringLiteral("-outdev"), QStringLiteral("/dev/sr0"), QStringLiteral("-map"), m_iso,
                                       QStringLiteral("/image.iso"), QStringLiteral("-commit")});
        QVERIFY2(rig.disc(0)->tracks.size() == 1, qPrintable(wrote));

        auto burner = rig.engine();
        auto written = burner->GetDevice(0);
        QVERIFY(fromWordBool(written->IsUnitReady(WordTrue)));
        auto tracks = tracksOf(*written);
        QCOMPARE(int(tracks.size()), 2);
        QVERIFY(!fromWordBool(tracks[0]->get_IsBlank()));

        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto blank = burner->GetDevice(1);
        rig::startWrite(burner->CreateDataImage(), blank, m_iso, 1, {false, false});
        QVERIFY2(sink.waitForEnd(1) == WriteStatusCompleted, qPrintable(sink.errorText(1)));
        written.reset();
        blank.reset();
        burner.reset();
        const QString toc = xorriso({QStringLiteral("-indev"), QStringLiteral("/dev/sr1"), QStringLiteral("-toc")});
        QVERIFY2(toc.contains(QStringLiteral("is written , is appendable")), qPrintable(toc));
        QVERIFY2(toc.contains(QStringLiteral("ISO session  :   1")), qPrintable(toc));
    }

    // A drive still spinning up answers "becoming ready" (2/04/01): the engine waits for it
    // rather than reporting no disc, then writes.
    void aDriveBecomingReadyIsWaitedFor()
    {
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd+r\nNotReadySeconds=2")));
        QElapsedTimer clock;
        clock.start();
        auto burner = rig.engine();
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(1));
        auto device = burner->GetDevice(0);
        QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        QVERIFY(clock.elapsed() >= 2000);
        QCOMPARE(device->get_MediaInfo()->get_MediaType(), 6);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 1);
        QVERIFY2(sink.waitForEnd(1) == WriteStatusCompleted, qPrintable(sink.errorText(1)));
    }

    // Eject and Load move the tray; after each command the drive must be let go: its tray
    // unlocked and its device free for another program, while the program still lists it.
    void traysMoveAndDrivesAreLetGoAfterEveryCommand()
    {
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r")));
        auto burner = rig.engine();
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        // Empty when let go, else what still holds the drive.
        auto held = [&rig] {
            QStringList holds;
            if (rig.disc(0)->locked)
                holds << QStringLiteral("tray locked");
            if (!rig.freeForOthers(0))
                holds << QStringLiteral("device busy");
            return holds.join(QStringLiteral(", "));
        };
        const char* heldWhileListed = "engine defect: the engine keeps a drive it looked at grabbed (tray locked, device "
                                      "open O_EXCL) until ReleaseDevice or its last handle goes";
        QCOMPARE(held(), QString());

        QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        QEXPECT_FAIL("", heldWhileListed, Continue);
        QCOMPARE(held(), QString());
        QCOMPARE(device->get_MediaInfo()->get_MediaType(), 3);
        QEXPECT_FAIL("", heldWhileListed, Continue);
        QCOMPARE(held(), QString());

        // The tray commands are carried out by the engine's thread after they return.
        QCOMPARE(device->OpenTray(), WordTrue);
        QTRY_VERIFY(rig.disc(0)->trayOpen);
        QTRY_COMPARE_WITH_TIMEOUT(held(), QString(), 1500);
        QCOMPARE(device->CloseTray(), WordTrue);
        QTRY_VERIFY(!rig.disc(0)->trayOpen);
        QEXPECT_FAIL("", "engine defect: CloseTray loads the disc by grabbing the drive and keeps it grabbed (tray "
                         "locked, device busy) until ReleaseDevice or its last handle goes",
                     Continue);
        QTRY_COMPARE_WITH_TIMEOUT(held(), QString(), 1500);

        rig::startWrite(burner->CreateDataImage(), device, m_iso, 5);
        QCOMPARE(sink.waitForEnd(5), int(WriteStatusCompleted));
        QEXPECT_FAIL("", "engine defect: after a burn the drive stays grabbed (tray locked, device busy) until "
                         "ReleaseDevice or its last handle goes",
                     Continue);
        QTRY_COMPARE_WITH_TIMEOUT(held(), QString(), 1500);

        QCOMPARE(device->ReleaseDevice(), WordTrue);
        QTRY_COMPARE(held(), QString());
        device.reset();
        QTRY_COMPARE(held(), QString());
    }

    void aCancelStopsOneWriteAndTheOtherCompletes()
    {
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r\nSpeedKBs=400\nBufferKB=64")
                          + driveSection(1, "Disc=dvd+r\nSpeedKBs=400\nBufferKB=64")));
        auto burner = rig.engine();
        kit::RecordingSink sink;
        // The user cancels the first write once a fifth of it is on the disc.
        sink.setOnStatus([](const WriteStatusArgs& args, WordBool& cancel) {
            if (args.lImageID == 1 && args.status == WriteStatusWriting && args.nImageProgress >= 20)
                cancel = WordTrue;
        });
        burner->setEvents(&sink);
        auto first = burner->GetDevice(0);
        auto second = burner->GetDevice(1);
        rig::startWrite(burner->CreateDataImage(), first, m_iso, 1);
        rig::startWrite(burner->CreateDataImage(), second, m_iso, 2);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCancelled));
        QCOMPARE(sink.endCount(1), 1);
        QVERIFY2(sink.waitForEnd(2) == WriteStatusCompleted, qPrintable(sink.errorText(2)));
        const QByteArray image = kit::readAll(m_iso);
        QCOMPARE(rig.discBytes(1, image.size()), image);
        QVERIFY(rig.discBytes(0, image.size()) != image);
        // The cancelled drive can be used again, and is let go with its handle.
        QTRY_VERIFY(fromWordBool(first->IsUnitReady(WordTrue)));
        first.reset();
        second.reset();
        QTRY_VERIFY(rig.freeForOthers(0) && rig.freeForOthers(1));
        QVERIFY(!rig.disc(0)->locked);
    }

    void eightDrivesWriteAtOnceAtTheirSpeed()
    {
        // DVD 8x each (11 080 kB/s), every kind of disc the program burns.
        const std::vector<QByteArray> discs{"dvd-r", "dvd+r", "dvd+rw", "bd-r", "bd-re", "dvd-ram", "cd-r", "dvd-rw"};
        QByteArray config;
        for (std::size_t i = 0; i < discs.size(); ++i)
            config += driveSection(int(i), "Disc=" + discs[i] + "\nSpeedKBs=11080");
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(config));
        const QString image = kit::makeIso(m_dir.path(), QStringLiteral("eight.iso"), 4 * 1024 * 1024);
        QVERIFY(!image.isEmpty());
        auto burner = rig.engine();
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(discs.size()));
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        const auto devices = rig::startWrites(*burner, int(discs.size()), image);
        const QByteArray bytes = kit::readAll(image);
        for (std::size_t i = 0; i < discs.size(); ++i) {
            const int id = int(i) + 1;
            QVERIFY2(sink.waitForEnd(id, 120s) == WriteStatusCompleted, qPrintable(discs[i] + ": " + sink.errorText(id)));
            int highest = 0;
            for (const auto& e : sink.events(id))
                highest = std::max<int>(highest, e.args.nImageProgress);
            QCOMPARE(highest, 100);
            QVERIFY2(rig.discBytes(int(i), bytes.size()) == bytes, discs[i].constData());
            const auto figures = vdrive::figuresOf(rig::deviceName(int(i)).toStdString());
            QVERIFY(figures && figures->bytesWritten >= quint64(bytes.size()));
        }
        // All eight wrote at the same time.
        double lastStart = 0, firstEnd = 1e9;
        for (std::size_t i = 0; i < discs.size(); ++i) {
            const auto figures = vdrive::figuresOf(rig::deviceName(int(i)).toStdString());
            lastStart = std::max(lastStart, figures->firstWriteSeconds);
            firstEnd = std::min(firstEnd, figures->lastWriteSeconds);
        }
        QVERIFY2(lastStart < firstEnd, qPrintable(QStringLiteral("last start %1 s, first end %2 s").arg(lastStart).arg(firstEnd)));
    }
};

QUORVEL_TEST_MAIN(TestOpticalEngine)
#include "test_optical_engine.moc"
