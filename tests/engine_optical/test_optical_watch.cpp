// SPDX-License-Identifier: GPL-2.0-or-later
// WatchMedia of the libburn engine on virtual optical recorders: a disc taken out or put in at
// run time and a tray moved reach the callback (through the recorder helper's watch, which asks
// the drive's status without taking it), a quiet drive makes no calls, and a destroyed watch
// makes none any more. udev's events cannot be made without root; the poll is what runs here.

#include "CoreTestSupport.h"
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
        // Slow enough that the watch looks at the drive while it writes.
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r\nSpeedKBs=700\nBufferKB=256")));
        auto burner = rig.engine();
        QVERIFY(burner);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        WatchRecorder calls;
        auto watch = burner->WatchMedia({0}, calls.callback());
        auto device = burner->GetDevice(0);
        rig::startWrite(burner->CreateDataImage(), device, iso, 1);
        QVERIFY2(sink.waitForEnd(1) == WriteStatusCompleted, qPrintable(sink.errorText(1)));
        QCOMPARE(rig.disc(0)->tracks.size(), std::size_t(1));
        QVERIFY2(calls.count() <= 3, qPrintable(QString::number(calls.count())));
        watch.reset();
    }

    // A look takes no lock and gives none back: while a write holds the drive (here a stalled
    // one, which changes nothing by itself), the watch's looks leave its tray locked.
    void aLookLeavesTheWritersLockAlone()
    {
        QTemporaryDir dir;
        const QString iso = kit::makeIso(dir.path(), QStringLiteral("sample.iso"), 1024 * 1024);
        QVERIFY(!iso.isEmpty());
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r\nStallAfterBlock=64\nStallSeconds=20")));
        auto burner = rig.engine(nullptr, 2s);
        QVERIFY(burner);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        WatchRecorder calls;
        auto watch = burner->WatchMedia({0}, calls.callback());
        const auto job = burner->CreateDataImage();
        rig::startWrite(job, burner->GetDevice(0), iso, 1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.disc(0)->locked, 20000);
        std::this_thread::sleep_for(4500ms); // two looks of the watch at least
        QCOMPARE(sink.endCount(1), 0);
        QVERIFY(rig.disc(0)->locked);
        job->CancelWrite();
        QVERIFY(sink.waitForEnd(1) != -1);
        QVERIFY2(calls.count() <= 3, qPrintable(QString::number(calls.count())));
    }
};

QUORVEL_CORE_TEST_MAIN(TestOpticalWatch)
#include "test_optical_watch.moc"
