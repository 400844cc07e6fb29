// WatchMedia of the libburn engine on virtual optical recorders: a disc taken out or put in at
// run time and a tray moved reach the callback (through the recorder helper's watch, which asks
// the drive's status without taking it), a quiet drive makes no calls, and a destroyed watch
// makes none any more. udev's events cannot be made without root; the poll is what runs here.

#include "TestSupport.h"
#include "WatchRecorder.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include <thread>

using namespace engine;
using namespace std::chrono_literals;
using rig::driveSection;

class TestOpticalWatch : public QObject {
    Q_OBJECT

private slots:
    void discsPutInAndTakenOutReachTheWatch()
    {
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r") + driveSection(1, "Disc=none")));
        auto burner = rig.engine();
        QVERIFY(burner);
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(2));
        QVERIFY_THROWS_EXCEPTION(EngineError, burner->WatchMedia({0, 5}, [](std::int16_t) {}));

        WatchRecorder calls;
        auto watch = burner->WatchMedia({0, 1}, calls.callback());

        // Nothing changes: at most a stray call, no storm.
        std::this_thread::sleep_for(5s);
        QVERIFY2(calls.count() <= 2, qPrintable(QString::number(calls.count())));

        // The operator takes the disc out of drive 0 ...
        int seen = calls.countOf(0);
        QVERIFY(vdrive::changeDisc("/dev/sr0", vdrive::Medium::None));
        QVERIFY(calls.waitForMoreThan(0, seen));
        auto device0 = burner->GetDevice(0);
        device0->IsUnitReady(WordFalse);
        QCOMPARE(device0->get_MediaInfo()->get_MediaType(), 0);

        // ... and puts a blank one into drive 1.
        seen = calls.countOf(1);
        QVERIFY(vdrive::changeDisc("/dev/sr1", vdrive::Medium::DvdPlusR));
        QVERIFY(calls.waitForMoreThan(1, seen));
        auto device1 = burner->GetDevice(1);
        QVERIFY(fromWordBool(device1->IsUnitReady(WordFalse)));
        QVERIFY(device1->get_MediaInfo()->get_MediaType() != 0);
        const auto tracks = rig::tracksOf(*device1);
        QCOMPARE(tracks.size(), std::size_t(1));
        QVERIFY(fromWordBool(tracks[0]->get_IsBlank()));

        // The engine's own eject is a change too.
        seen = calls.countOf(1);
        QVERIFY(fromWordBool(device1->OpenTray()));
        QVERIFY(calls.waitForMoreThan(1, seen));

        // The watch never kept a drive: another program can take both.
        QVERIFY(rig.freeForOthers(0));
        QVERIFY(rig.freeForOthers(1));

        // Gone with the watch: its helpers end, and a change calls nothing.
        watch.reset();
        const int before = calls.count();
        QVERIFY(vdrive::changeDisc("/dev/sr0", vdrive::Medium::DvdR));
        std::this_thread::sleep_for(4500ms);
        QCOMPARE(calls.count(), before);
    }

    void aWatchDuringAWriteLeavesTheWriteAlone()
    {
        QTemporaryDir dir;
        const QString iso = kit::makeIso(dir.path(), QStringLiteral("sample.iso"), 3 * 1024 * 1024);
        QVERIFY(!iso.isEmpty());
        rig::VirtualRig rig;
        // Slow enough that the watch looks at the drive several times while it writes.
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r\nSpeedKBs=700")));
        auto burner = rig.engine();
        QVERIFY(burner);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        WatchRecorder calls;
        auto watch = burner->WatchMedia({0}, calls.callback());
        auto device = burner->GetDevice(0);
        rig::startWrite(burner->CreateDataImage(), device, iso, 1);
        // Well into the write, after the watch has looked at the drive at least once: the write's
        // lock on the tray holds (a look closes no one else's drive).
        const auto wellUnderWay = [&sink] {
            for (const kit::RecordedEvent& e : sink.events(1))
                if (!e.isError && (kit::isEnd(e.args.status) || (e.args.status == WriteStatusWriting && e.args.nImageProgress >= 60)))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(wellUnderWay(), 60000);
        if (sink.endCount(1) == 0)
            QVERIFY(rig.disc(0)->locked);
        QVERIFY2(sink.waitForEnd(1) == WriteStatusCompleted, qPrintable(sink.errorText(1)));
        QCOMPARE(rig.disc(0)->tracks.size(), std::size_t(1));
        QVERIFY2(calls.count() <= 3, qPrintable(QString::number(calls.count())));
        watch.reset();
    }
};

QUORVEL_TEST_MAIN(TestOpticalWatch)
#include "test_optical_watch.moc"
