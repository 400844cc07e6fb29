// SPDX-License-Identifier: GPL-2.0-or-later
// Discs that the simulated operator puts into recorders on schedule (the Discs key), and the
// simulated engine's WatchMedia: calls at each scheduled disc and tray move, the media as the
// disc says, discs that wait for a write, failing discs, and a watch that stops when destroyed.

#include "SimTestSupport.h"
#include "CoreTestSupport.h"
#include "WatchRecorder.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using engine::EngineError;
using engine::WordFalse;
using engine::WordTrue;
using simtest::makeEngine;
using simtest::RecordingSink;

namespace {

using namespace std::chrono_literals;

struct Disc {
    std::int32_t mediaType = 0;
    std::int16_t tracks = 0;
    bool blank = false;
    std::int32_t freeBlocks = 0;
};

Disc discIn(engine::IDVDEngineX& e, std::int16_t drive)
{
    const auto device = e.GetDevice(drive);
    Disc d;
    const auto media = device->get_MediaInfo();
    d.mediaType = media->get_MediaType();
    d.tracks = media->get_TrackCount();
    std::shared_ptr<engine::ITrackInfoX> track;
    if (d.tracks > 0 && engine::fromWordBool(device->GetTrackInfo(1, track))) {
        d.blank = engine::fromWordBool(track->get_IsBlank());
        d.freeBlocks = track->get_FreeBlocks();
    }
    return d;
}

void startWrite(engine::SimEngine& e, std::int16_t drive, std::int32_t id)
{
    const auto job = e.CreateDataImage();
    job->put_ImageID(id);
    job->put_WriteMode(5);
    job->WriteImage(QStringLiteral("/no/such.iso"), e.GetDevice(drive));
}

} // namespace

class TestSimMedia : public QObject {
    Q_OBJECT

private slots:
    void aScheduledDiscChangesTheMediaAndCallsTheWatch()
    {
        const auto e = makeEngine("[Drive0]\nTrack1=written\nDiscs=blank 1000, written, none\nDiscInterval=1\n"
                                  "[Drive1]\nMediaType=0\nDiscs=blank\nDiscInterval=0.3\n[Drive2]\n");
        QCOMPARE(discIn(*e, 0).blank, false);
        // The schedule starts with the first watch: nothing happens before.
        std::this_thread::sleep_for(500ms);
        QCOMPARE(discIn(*e, 0).blank, false);

        WatchRecorder calls;
        QElapsedTimer clock;
        clock.start();
        const auto watch = e->WatchMedia({0, 1, 2}, calls.callback());
        QVERIFY(e->callLog().contains(QStringLiteral("Engine.WatchMedia(0,1,2)")));
        QVERIFY(calls.waitForMoreThan(0, 0));
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed()))); // not before its time
        Disc d = discIn(*e, 0);
        QCOMPARE(d.mediaType, 3);
        QCOMPARE(d.tracks, std::int16_t(1));
        QVERIFY(d.blank);
        QCOMPARE(d.freeBlocks, 1000);
        // A recorder that held no disc gets a DVD-R with Track1's free blocks.
        QVERIFY(calls.waitForMoreThan(1, 0));
        d = discIn(*e, 1);
        QCOMPARE(d.mediaType, 3);
        QVERIFY(d.blank);
        QCOMPARE(d.freeBlocks, 2295104);

        QVERIFY(calls.waitForMoreThan(0, 1));
        d = discIn(*e, 0);
        QCOMPARE(d.mediaType, 3);
        QVERIFY(!d.blank);
        QVERIFY(calls.waitForMoreThan(0, 2));
        QCOMPARE(discIn(*e, 0).mediaType, 0);
        QVERIFY(e->GetDevice(0)->IsUnitReady(WordFalse)); // no disc, tray closed: ready, media type 0

        // The schedule has run out: no more calls, the recorder without a schedule had none.
        std::this_thread::sleep_for(1500ms);
        QCOMPARE(calls.countOf(0), 3);
        QCOMPARE(calls.countOf(1), 1);
        QCOMPARE(calls.countOf(2), 0);
    }

    void unknownRecordersAreRefused()
    {
        const auto e = makeEngine("[Engine]\nFirstScanEmpty=1\n[Drive0]\n");
        WatchRecorder calls;
        e->ScanDevices(WordFalse);
        QVERIFY_THROWS_EXCEPTION(EngineError, e->WatchMedia({0}, calls.callback())); // not listed
        e->ScanDevices(WordTrue);
        QVERIFY_THROWS_EXCEPTION(EngineError, e->WatchMedia({0, 1}, calls.callback()));
        QVERIFY_THROWS_EXCEPTION(EngineError, e->WatchMedia({-1}, calls.callback()));
        QVERIFY(e->WatchMedia({0}, calls.callback()));
    }

    void traysCallTheWatchAndAnEjectedDiscIsGoneUntilTheNextOne()
    {
        // Long enough between the discs for the tray moves to happen in between.
        const auto e = makeEngine("[Drive0]\nDiscs=blank 500, blank 600\nDiscInterval=1.5\n[Drive1]\n");
        WatchRecorder calls;
        const auto watch = e->WatchMedia({0, 1}, calls.callback());
        QVERIFY(calls.waitForMoreThan(0, 0));
        QCOMPARE(discIn(*e, 0).freeBlocks, 500);

        QVERIFY(e->GetDevice(0)->OpenTray());
        QVERIFY(calls.waitForMoreThan(0, 1));
        QVERIFY(e->GetDevice(0)->CloseTray());
        QVERIFY(calls.waitForMoreThan(0, 2));
        QCOMPARE(discIn(*e, 0).mediaType, 0); // the disc went with the open tray
        QVERIFY(calls.waitForMoreThan(0, 3));
        QCOMPARE(discIn(*e, 0).freeBlocks, 600);

        // Without a schedule the tray gives the same disc back, as before. Changes that come
        // quickly one after another may reach the watch as one call, after the last of them.
        QVERIFY(e->GetDevice(1)->OpenTray());
        QVERIFY(e->GetDevice(1)->CloseTray());
        QVERIFY(calls.waitForMoreThan(1, 0));
        QCOMPARE(discIn(*e, 1).freeBlocks, 2295104);
        // Changes made by a test reach the watch as well.
        const int seen = calls.countOf(1);
        e->changeDrive(1, [](engine::sim::SimDriveState& s) { s.mediaType = 0; });
        QVERIFY(calls.waitForMoreThan(1, seen));
    }

    void aDiscWaitsForTheWriteAndABlankFailDiscFails()
    {
        const auto e = makeEngine("[Drive0]\nMediaType=0\nWriteSeconds=1.2\nDiscs=blank-fail, blank\nDiscInterval=1\n"
                                  "Error=Bad disc\n");
        RecordingSink sink;
        e->setEvents(&sink);
        WatchRecorder calls;
        const auto watch = e->WatchMedia({0}, calls.callback());
        QVERIFY(calls.waitForMoreThan(0, 0));
        QVERIFY(discIn(*e, 0).blank);
        startWrite(*e, 0, 1);
        QVERIFY(sink.waitFor([](const std::vector<simtest::Event>& events) {
            return std::any_of(events.begin(), events.end(), [](const simtest::Event& ev) { return ev.isError; });
        }));
        QVERIFY(sink.waitForStatus(1, engine::WriteStatusFailed));
        const std::vector<simtest::Event> events = sink.eventsOf(1);
        const auto error =
            std::find_if(events.begin(), events.end(), [](const simtest::Event& ev) { return ev.isError; });
        QVERIFY(error != events.end());
        QCOMPARE(error->description, QStringLiteral("Bad disc"));
        // The failed disc is spoilt, and stays in until the operator takes it out.
        QVERIFY(!discIn(*e, 0).blank);
        std::this_thread::sleep_for(1200ms); // past the next disc's time
        QCOMPARE(discIn(*e, 0).mediaType, 3);
        QVERIFY(!discIn(*e, 0).blank);
        const int beforeOpen = calls.countOf(0);
        QVERIFY(e->GetDevice(0)->OpenTray());
        QVERIFY(calls.waitForMoreThan(0, beforeOpen));
        QTRY_VERIFY(discIn(*e, 0).blank); // the next disc; the watch may hear of both as one

        // A disc that falls due while the recorder writes waits for the write's end.
        const auto e2 = makeEngine("[Drive0]\nWriteSeconds=3\nDiscs=blank 7, blank 8\nDiscInterval=1\n");
        RecordingSink sink2;
        e2->setEvents(&sink2);
        WatchRecorder calls2;
        const auto watch2 = e2->WatchMedia({0}, calls2.callback());
        QVERIFY(calls2.waitForMoreThan(0, 0));
        startWrite(*e2, 0, 1);
        QVERIFY(sink2.waitForStatus(1, engine::WriteStatusWriting, 50)); // well past the next disc's time
        QCOMPARE(calls2.countOf(0), 1);
        QCOMPARE(discIn(*e2, 0).freeBlocks, 7);
        QVERIFY(sink2.waitForStatus(1, engine::WriteStatusCompleted));
        QVERIFY(e2->GetDevice(0)->OpenTray());
        QVERIFY(calls2.waitForMoreThan(0, 1));
        QTRY_COMPARE(discIn(*e2, 0).freeBlocks, 8);
    }

    // An operator who takes discs only from an open tray: a disc nobody wrote on stays until the
    // recorder ejects it, the start disc as well; a "none" leaves nothing to wait for.
    void withDiscsAfterEjectEveryDiscStaysUntilTheTrayOpens()
    {
        const auto e = makeEngine("[Drive0]\nMediaType=0\nDiscs=blank 5, written, none, blank 9\nDiscInterval=0.1\n"
                                  "DiscsAfterEject=1\n[Drive1]\nTrack1=written\nDiscs=blank 6\nDiscInterval=0.1\n"
                                  "DiscsAfterEject=1\n");
        WatchRecorder calls;
        const auto watch = e->WatchMedia({0, 1}, calls.callback());
        QVERIFY(calls.waitForMoreThan(0, 0));
        QCOMPARE(discIn(*e, 0).freeBlocks, 5);
        std::this_thread::sleep_for(500ms); // well past the next discs' time
        QCOMPARE(calls.countOf(0), 1);
        QCOMPARE(calls.countOf(1), 0);
        QCOMPARE(discIn(*e, 0).freeBlocks, 5);
        QVERIFY(!discIn(*e, 1).blank);

        QVERIFY(e->GetDevice(0)->OpenTray());
        QTRY_COMPARE(discIn(*e, 0).mediaType, 3);
        QVERIFY(!discIn(*e, 0).blank); // the written one, in after the eject
        QVERIFY(e->GetDevice(0)->OpenTray());
        // The "none" and then, with nothing to take out, the last disc on the clock alone.
        QTRY_COMPARE(discIn(*e, 0).freeBlocks, 9);

        QVERIFY(e->GetDevice(1)->OpenTray());
        QTRY_COMPARE(discIn(*e, 1).freeBlocks, 6);
    }

    void aDestroyedWatchIsNeverCalledAgain()
    {
        const auto e = makeEngine("[Drive0]\nDiscs=blank*10000\nDiscInterval=0.001\n[Drive1]\nDiscs=blank*10000\n"
                                  "DiscInterval=0.001\n");
        std::atomic<int> calls{0};
        std::atomic<bool> destroyed{false};
        std::atomic<bool> calledAfterwards{false};
        auto watch = e->WatchMedia({0, 1}, [&](std::int16_t) {
            if (destroyed.load())
                calledAfterwards = true;
            std::this_thread::sleep_for(1ms); // a call under way as the watch goes
            ++calls;
        });
        QTRY_VERIFY(calls.load() > 20);
        watch.reset();
        destroyed = true;
        const int seen = calls.load();
        std::this_thread::sleep_for(100ms);
        QCOMPARE(calls.load(), seen);
        QVERIFY(!calledAfterwards.load());

        // A callback may end its own watch.
        std::unique_ptr<engine::IMediaWatchX> own;
        std::atomic<int> ownCalls{0};
        std::mutex ownMutex;
        {
            std::lock_guard lock(ownMutex);
            own = e->WatchMedia({1}, [&](std::int16_t) {
                ++ownCalls;
                std::lock_guard inner(ownMutex);
                own.reset();
            });
        }
        QTRY_COMPARE(ownCalls.load(), 1);
        std::this_thread::sleep_for(100ms);
        QCOMPARE(ownCalls.load(), 1);
        std::lock_guard lock(ownMutex); // the callback's reset, seen by this thread
        QVERIFY(!own);
    }
};

QUORVEL_CORE_TEST_MAIN(TestSimMedia)
#include "test_sim_media.moc"
