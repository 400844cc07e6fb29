// SPDX-License-Identifier: GPL-2.0-or-later
// The real libburn engine on virtual optical recorders that misbehave or are busy: injected drive
// faults, cancels, trays and their lock, drives still becoming ready, eight drives at once; and
// the virtual drives' own read speed.

#include "CoreTestSupport.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace engine;
using namespace std::chrono_literals;
using rig::driveSection;

namespace {

// Reads the first `blocks` blocks of the disc in drive N with READ(10), 32 blocks a command as
// libburn reads; false on any failed command.
bool readDiscStart(int drive, std::uint32_t blocks)
{
    const QByteArray node = rig::deviceName(drive).toLocal8Bit();
    const int fd = ::open(node.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<unsigned char> data(32 * 2048);
    bool ok = true;
    for (std::uint32_t lba = 0; ok && lba < blocks; lba += 32) {
        unsigned char cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0};
        for (int i = 0; i < 4; ++i)
            cdb[2 + i] = static_cast<unsigned char>(lba >> (24 - 8 * i));
        unsigned char sense[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.cmd_len = sizeof cdb;
        io.cmdp = cdb;
        io.dxfer_len = static_cast<unsigned>(data.size());
        io.dxferp = data.data();
        io.mx_sb_len = sizeof sense;
        io.sbp = sense;
        io.timeout = 10000;
        ok = ::ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

class TestOpticalFaults : public QObject {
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
            << QByteArray("Disc=dvd+rw")
            << QStringLiteral("The recorder cannot be opened. Another program may be using it.");
    }

    void aFaultEndsItsOwnWriteWithLibburnsText()
    {
        QFETCH(QByteArray, drive);
        QFETCH(QString, text);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, drive + "\nSpeedKBs=1000\nBufferKB=128") +
                          driveSection(1, "Disc=bd-re\nSpeedKBs=1000\nBufferKB=128")));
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
    // second apart, and the faults of some drives come while others are still starting. Each
    // drive's messages stay in its own helper process, so none can reach another row.
    void faultsWhileOtherWritesStartEndOnlyTheirOwnWrites()
    {
        QStringList misattributed;
        runFaultsAtOnce(false, &misattributed);
        QVERIFY2(misattributed.isEmpty(), qPrintable(misattributed.join(QLatin1Char('\n'))));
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
        QCOMPARE(held(), QString());

        // Every command lets the drive go before it returns, though the program keeps its handle.
        QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        QCOMPARE(held(), QString());
        QCOMPARE(device->get_MediaInfo()->get_MediaType(), 3);
        QCOMPARE(held(), QString());
        QCOMPARE(device->OpenTray(), WordTrue);
        QVERIFY(rig.disc(0)->trayOpen);
        QCOMPARE(held(), QString());
        QCOMPARE(device->CloseTray(), WordTrue);
        QVERIFY(!rig.disc(0)->trayOpen);
        QCOMPARE(held(), QString());

        // A finished write keeps its drive until the program lets it go or opens the tray, so
        // that the tray opens on the drive as it was written.
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 5);
        QCOMPARE(sink.waitForEnd(5), int(WriteStatusCompleted));
        QCOMPARE(device->ReleaseDevice(), WordTrue);
        QCOMPARE(held(), QString());
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 6);
        QCOMPARE(sink.waitForEnd(6), int(WriteStatusFailed)); // written now: refused, and let go
        QCOMPARE(device->OpenTray(), WordTrue);
        QVERIFY(rig.disc(0)->trayOpen);
        QCOMPARE(held(), QString());
    }

    void aCancelStopsOneWriteAndTheOtherCompletes()
    {
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r\nSpeedKBs=400\nBufferKB=64") +
                          driveSection(1, "Disc=dvd+r\nSpeedKBs=400\nBufferKB=64")));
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
        const QString image = kit::makeIso(m_dir.path(), QStringLiteral("eight.iso"), 8 * 1024 * 1024);
        QVERIFY(!image.isEmpty());
        auto burner = rig.engine();
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(discs.size()));
        kit::RecordingSink sink;
        // When each write's data began to flow and when it ended, as the engine reported them.
        std::mutex timesMutex;
        std::map<int, std::pair<double, double>> times;
        QElapsedTimer clock;
        clock.start();
        sink.setOnStatus([&](const WriteStatusArgs& args, WordBool&) {
            std::lock_guard<std::mutex> lock(timesMutex);
            auto& [began, ended] = times.try_emplace(args.lImageID, -1.0, -1.0).first->second;
            const double now = double(clock.nsecsElapsed()) / 1e9;
            if (args.status == WriteStatusWriting && began < 0)
                began = now;
            if (kit::isEnd(args.status))
                ended = now;
        });
        burner->setEvents(&sink);
        const auto devices = rig::startWrites(*burner, int(discs.size()), image);
        const QByteArray bytes = kit::readAll(image);
        for (std::size_t i = 0; i < discs.size(); ++i) {
            const int id = int(i) + 1;
            QVERIFY2(sink.waitForEnd(id, 120s) == WriteStatusCompleted,
                     qPrintable(discs[i] + ": " + sink.errorText(id)));
            int highest = 0;
            for (const auto& e : sink.events(id))
                highest = std::max<int>(highest, e.args.nImageProgress);
            QCOMPARE(highest, 100);
            QVERIFY2(rig.discBytes(int(i), bytes.size()) == bytes, discs[i].constData());
        }
        // The writes ran side by side: from the first write's start to the last one's end took
        // less than half the time they would have taken one after another.
        double earliest = 1e9, latest = 0, oneByOne = 0;
        std::lock_guard<std::mutex> lock(timesMutex);
        for (const auto& [id, span] : times) {
            QVERIFY(span.first >= 0 && span.second >= span.first);
            earliest = std::min(earliest, span.first);
            latest = std::max(latest, span.second);
            oneByOne += span.second - span.first;
        }
        QVERIFY2(latest - earliest < oneByOne / 2,
                 qPrintable(QStringLiteral("%1 s together, %2 s one by one").arg(latest - earliest).arg(oneByOne)));
    }

    // ReadSpeedKBs paces READ(10) (kB of 1000 bytes); a drive with a write speed alone reads
    // without a limit.
    void readsComeAtTheDrivesReadSpeed()
    {
        rig::VirtualRig rig;
        QVERIFY(
            rig.setUp(driveSection(0, "Disc=bd-re\nReadSpeedKBs=2000") + driveSection(1, "Disc=bd-re\nSpeedKBs=2000")));
        const std::uint32_t blocks = 512; // 1 MiB
        const qint64 pacedNs = qint64(blocks) * 2048 * 1'000'000'000 / 2'000'000;
        qint64 tookNs[2] = {};
        for (int drive : {0, 1}) {
            QElapsedTimer clock;
            clock.start();
            QVERIFY(readDiscStart(drive, blocks));
            tookNs[drive] = clock.nsecsElapsed();
        }
        QVERIFY2(tookNs[0] >= pacedNs, qPrintable(QStringLiteral("%1 ns, at least %2").arg(tookNs[0]).arg(pacedNs)));
        QVERIFY2(tookNs[1] < pacedNs / 2, qPrintable(QStringLiteral("%1 ns unpaced").arg(tookNs[1])));
    }
};

QUORVEL_CORE_TEST_MAIN(TestOpticalFaults)
#include "test_optical_faults.moc"
