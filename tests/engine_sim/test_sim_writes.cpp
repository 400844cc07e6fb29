// SPDX-License-Identifier: GPL-2.0-or-later
// Writes of the simulated engine: outcomes, cancellation, events from the engine's own threads,
// several writes at once, detaching the sink and shutting down while writes run.

#include "SimTestSupport.h"
#include "CoreTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>

using engine::EngineError;
using engine::WordFalse;
using engine::WordTrue;
using simtest::Event;
using simtest::makeEngine;
using simtest::RecordingSink;

namespace {

using namespace std::chrono_literals;

// Tells the statuses after which a write reports nothing more. Closing the track is left out on
// purpose: it follows the last progress of a completed write but still has an end status after it.
bool isEnd(std::int32_t status)
{
    return status == engine::WriteStatusCompleted || status == engine::WriteStatusCancelled ||
        status == engine::WriteStatusFailed;
}

// Counts ended writes, not events. A failing write sends an error and then the failed status;
// skipping the error events makes that count as one end.
int endCount(const std::vector<Event>& events)
{
    int n = 0;
    for (const Event& e : events)
        n += !e.isError && isEnd(e.status.status) ? 1 : 0;
    return n;
}

// Starts a write of image `id` on recorder `drive` with a fresh job.
std::shared_ptr<engine::IDataImageX> startWrite(engine::SimEngine& e, std::int16_t drive, std::int32_t id,
                                                const QString& image = QStringLiteral("/no/such.iso"),
                                                bool test = false)
{
    // WriteImage throws EngineError when the write cannot start, so a caller that expects a
    // refusal gets the exception from here and no job. The default image path names no real file,
    // yet writes started with it complete, so tests that don't care about the image can leave it
    // out.
    auto job = e.CreateDataImage();
    job->put_TestWrite(engine::toWordBool(test));
    job->put_ImageID(id);
    job->put_WriteMode(5);
    job->WriteImage(image, e.GetDevice(drive));
    return job;
}

} // namespace

// Each slot builds its own engine and sink, so the tests share nothing but the image file made
// once at the start. Where a test has both, the sink is declared before the engine: locals die in
// reverse order, so the engine is gone before the object its threads call into.
class TestSimWrites : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_image; // 10 blocks and one byte: 11 blocks

private slots:
    // Qt Test runs this once before the first test; if a check fails here, the tests that need the
    // image don't run.
    void initTestCase()
    {
        m_image = m_dir.filePath(QStringLiteral("image.iso"));
        QFile f(m_image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 20481 bytes: 10 full blocks of 2048 and one byte more. A block count that rounded down
        // would give 10, so the 11 expected later proves that the last, partial block is counted.
        QVERIFY(f.write(QByteArray(2048 * 10 + 1, 'x')) > 0);
    }

    // Values are streamed in the order of the addColumn calls, and outcomes() fetches them by
    // these names and types. A new column therefore needs a value in each row and a matching
    // QFETCH.
    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("testWrite");
        QTest::addColumn<int>("cancelAt");     // CancelWrite once this progress was reported; -1 never
        QTest::addColumn<int>("sinkCancelAt"); // the sink sets bCancel at this progress; -1 never
        QTest::addColumn<bool>("hangs");       // no end status until cancelled
        QTest::addColumn<int>("endStatus");
        QTest::addColumn<int>("lastProgress"); // of the last status 3
        QTest::addColumn<int>("errorType");    // -1: no OnWriteError
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("written");

        // Settings lines that outcomes() appends to the section of recorder 1; each needs its line
        // break, since further keys may follow.
        const QByteArray fast = "WriteSeconds=0.05\n";
        QTest::newRow("complete") << fast << false << -1 << -1 << false << 9 << 100 << -1 << QString() << true;
        QTest::newRow("complete, test write")
            << fast << true << -1 << -1 << false << 9 << 100 << -1 << QString() << false;
        // Failing at 30 means that 30 itself is never reported: progress runs from 0 to 29, then
        // come the error and status 11. With error type 0 the outer text is the one checked,
        // although an inner one is set as well.
        QTest::newRow("fail, plain error")
            << fast + "Outcome=fail\nFailAtPercent=30\nError=Plain text\nInnerError=Inner text\n"
            << false << -1 << -1 << false << 11 << 29 << 0 << "Plain text" << false;
        // Same failure with error type 1, where outcomes() compares the inner text instead of the
        // outer one.
        QTest::newRow("fail, nested error")
            << fast + "Outcome=fail\nFailAtPercent=30\nErrorType=1\nError=Outer text\nInnerError=Inner text\n"
            << false << -1 << -1 << false << 11 << 29 << 1 << "Inner text" << false;
        // Nothing is reported before the error, hence -1 as the last progress. The row also shows
        // that the outcome is recognised in capitals and that a default text is used when no Error
        // key is given.
        QTest::newRow("fail at once") << fast + "Outcome=FAIL\nFailAtPercent=0\n"
                                      << false << -1 << -1 << false << 11 << -1 << 0 << "Simulated write error."
                                      << false;
        // Progress reaches 100 and then no end follows. The test cancels only after seeing 100,
        // and the write must end as cancelled, with the disc unchanged.
        QTest::newRow("silent, then cancelled") << fast + "Outcome=silent\n"
                                                << false << 100 << -1 << true << 10 << 100 << -1 << QString() << false;
        // The long duration leaves time for CancelWrite to take effect between progress 1 and 2;
        // with a short one, the last progress would depend on thread timing.
        QTest::newRow("cancelled") << QByteArray("WriteSeconds=30\n") << false << 1 << -1 << false << 10 << 1 << -1
                                   << QString() << false;
        // Here the request is made inside the handler for progress 3, so it is known before the
        // engine can go on to 4.
        QTest::newRow("cancelled by the sink")
            << QByteArray("WriteSeconds=10\n") << false << -1 << 3 << false << 10 << 3 << -1 << QString() << false;
        // Both ways of cancelling are tried, CancelWrite after progress 1 and the sink's flag at
        // 2, and the write must still complete and change the disc.
        QTest::newRow("cancel ignored") << QByteArray("WriteSeconds=0.3\nIgnoreCancel=1\n") << false << 1 << 2 << false
                                        << 9 << 100 << -1 << QString() << true;
    }
    // Runs one write on recorder 1 and checks the whole record of events against the row: their
    // order, the thread they came from, their numbers, and the state of the recorder afterwards.
    void outcomes()
    {
        QFETCH(QByteArray, keys);
        QFETCH(bool, testWrite);
        QFETCH(int, cancelAt);
        QFETCH(int, sinkCancelAt);
        QFETCH(bool, hangs);
        QFETCH(int, endStatus);
        QFETCH(int, lastProgress);
        QFETCH(int, errorType);
        QFETCH(QString, errorText);
        QFETCH(bool, written);

        RecordingSink sink;
        // Runs on an engine thread. Progress starts at 0, so a sinkCancelAt of -1 matches no
        // report and leaves the flag alone.
        sink.onStatus = [&](const engine::WriteStatusArgs& a, engine::WordBool& cancel) {
            if (a.status == engine::WriteStatusWriting && a.nImageProgress == sinkCancelAt)
                cancel = WordTrue;
        };
        // The row's keys land in the last section, Drive1, which is why the write goes to recorder
        // 1.
        const auto e = makeEngine("[Drive0]\n[Drive1]\nMediaType=10\n" + keys);
        e->setEvents(&sink);
        // Has to be taken before the write starts; the outcomes that must leave the disc alone are
        // compared with it.
        const auto before = e->driveState(1);
        const auto job = startWrite(*e, 1, 7, m_image, testWrite);
        // A short write may already have ended on a loaded machine; only one that waits for a cancel
        // is certain to be running here.
        if (hangs || endStatus == engine::WriteStatusCancelled)
            QVERIFY(e->driveState(1).writing);

        if (cancelAt >= 0) {
            QVERIFY(sink.waitForStatus(7, engine::WriteStatusWriting, cancelAt));
            if (hangs) {
                // Absence can only be tested by waiting: 150 ms must pass without an end while the
                // write still counts as running.
                QVERIFY(!sink.waitFor([](const auto& events) { return endCount(events) > 0; }, 150ms));
                QCOMPARE(e->runningWrites(), 1);
            }
            job->CancelWrite();
        }
        QVERIFY(sink.waitFor([](const auto& events) { return endCount(events) > 0; }));
        // Checked without polling, so the engine must have given up the write and freed the
        // recorder by the time the sink learns of the end.
        QCOMPARE(e->runningWrites(), 0);
        QVERIFY(!e->driveState(1).writing);

        const std::vector<Event> events = sink.events();
        std::vector<std::int32_t> expected;
        // The bound is inclusive: 29 gives 30 writing statuses, 100 gives 101, and -1 gives none.
        for (int p = 0; p <= lastProgress; ++p)
            expected.push_back(engine::WriteStatusWriting);
        if (endStatus == engine::WriteStatusCompleted)
            expected.push_back(engine::WriteStatusClosingTrack);
        expected.push_back(endStatus);
        // Compares status events only; the error of a failing row doesn't appear in this list and
        // is checked separately below.
        QCOMPARE(simtest::statuses(events), expected);

        int progress = 0;
        for (const Event& ev : events) {
            QVERIFY(ev.thread != std::this_thread::get_id());
            if (ev.isError) {
                QCOMPARE(ev.errorImageId, 7);
                continue;
            }
            QCOMPARE(ev.status.lImageID, 7);
            QCOMPARE(ev.status.lImageTotalBlocks, 11);
            // Advancing the expected value with each report proves that progress starts at 0 and
            // rises by one, without gaps or repeats.
            if (ev.status.status == engine::WriteStatusWriting)
                QCOMPARE(int(ev.status.nImageProgress), progress++);
        }
        const Event& end = events.back();
        // The division drops the remainder: a write cancelled at progress 3 has 33 / 100 = 0
        // blocks written, while the silent one cancelled at 100 has all 11.
        QCOMPARE(end.status.lImageBlocksWritten,
                 endStatus == engine::WriteStatusCompleted ? 11 : 11 * end.status.nImageProgress / 100);

        const auto errors = std::count_if(events.begin(), events.end(), [](const Event& ev) { return ev.isError; });
        QCOMPARE(int(errors), errorType >= 0 ? 1 : 0);
        if (errorType >= 0) {
            // The checks above have established one error and one end status, so there are at
            // least two events and the index cannot wrap around.
            const Event& error = events[events.size() - 2]; // right before status 11
            QVERIFY(error.isError);
            QCOMPARE(error.errorType, errorType);
            QCOMPARE(errorType == 1 ? error.innerDescription : error.description, errorText);
        }

        const auto after = e->driveState(1);
        // A completed real write leaves a single written track. A test write, a failure or a
        // cancelled write must leave the tracks as they were.
        if (written)
            QCOMPARE(after.tracks, (std::vector<engine::sim::SimTrack>{{engine::sim::TrackKind::Written, 0}}));
        else
            QCOMPARE(after.tracks, before.tracks);
        QCOMPARE(after.trackCount, written ? std::int16_t(1) : before.trackCount);
        QCOMPARE(after.mediaType, 10);

        // The job is free again as soon as its end was reported.
        job->WriteImage(m_image, e->GetDevice(1));
        // The write just started may be one that takes 30 seconds or never ends by itself, so
        // shutdown has to end it rather than wait for it to finish.
        e->shutdown();
    }

    void aWrittenDiscReadsAsOneNonBlankTrack()
    {
        RecordingSink sink;
        // The disc starts with two tracks, the second one blank, so a single track afterwards
        // shows that the write replaced the old layout instead of adding to it.
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0\nTracks=2\nTrack2=blank 5\n");
        e->setEvents(&sink);
        startWrite(*e, 0, 1);
        QVERIFY(sink.waitForStatus(1, engine::WriteStatusCompleted));
        const auto media = e->GetDevice(0)->get_MediaInfo();
        QCOMPARE(media->get_TrackCount(), std::int16_t(1));
        std::shared_ptr<engine::ITrackInfoX> track;
        // Track numbers start at 1: with a count of 1, this is the only track.
        QCOMPARE(e->GetDevice(0)->GetTrackInfo(1, track), WordTrue);
        QCOMPARE(track->get_IsBlank(), WordFalse);
    }

    void writesThatCannotStartThrow()
    {
        // Each recorder supplies one reason for refusal: 0 stays busy for the whole test, 1 is not
        // ready, 2 has no disc, and 3 is usable until its tray is opened.
        const auto e = makeEngine("[Drive0]\nWriteSeconds=60\n[Drive1]\nReady=0\n[Drive2]\nMediaType=0\n[Drive3]\n");
        const auto job = startWrite(*e, 0, 1);
        // The recorder is free here, so the refusal can only come from the job, which still has
        // its first write running. This must come before the tray of recorder 3 is opened.
        QVERIFY_THROWS_EXCEPTION(EngineError, job->WriteImage(m_image, e->GetDevice(3)));
        QVERIFY_THROWS_EXCEPTION(EngineError, startWrite(*e, 0, 2)); // recorder busy
        QVERIFY_THROWS_EXCEPTION(EngineError, startWrite(*e, 1, 3)); // not ready
        QVERIFY_THROWS_EXCEPTION(EngineError, startWrite(*e, 2, 4)); // no disc
        e->GetDevice(3)->OpenTray();
        QVERIFY_THROWS_EXCEPTION(EngineError, startWrite(*e, 3, 5));
        QVERIFY_THROWS_EXCEPTION(EngineError, e->CreateDataImage()->WriteImage(m_image, nullptr));
        const auto other = makeEngine("[Drive0]\n");
        // A device is accepted only by the engine it came from, even if the other engine has a
        // usable recorder with the same number.
        QVERIFY_THROWS_EXCEPTION(EngineError, e->CreateDataImage()->WriteImage(m_image, other->GetDevice(0)));
        // The refused attempts must not be counted; the one write left is the first, which ends
        // with the engine.
        QCOMPARE(e->runningWrites(), 1);
    }

    void cancelWithoutARunningWriteDoesNothing()
    {
        RecordingSink sink;
        // The recorder is set to throw on CancelWrite, yet neither call below may throw: one comes
        // before the job's write has begun and the other after it has ended.
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0\nThrow=CancelWrite\n");
        e->setEvents(&sink);
        const auto job = e->CreateDataImage();
        job->CancelWrite();
        job->put_ImageID(4);
        job->WriteImage(m_image, e->GetDevice(0));
        QVERIFY(sink.waitForStatus(4, engine::WriteStatusCompleted));
        job->CancelWrite();
        // The late cancel must not add a second end or turn the completed write into a cancelled
        // one.
        QCOMPARE(endCount(sink.events()), 1);
        QCOMPARE(simtest::statuses(sink.events()).back(), engine::WriteStatusCompleted);
    }

    // A slow handler for one write holds up neither the other writes nor the caller.
    void writesRunIndependently()
    {
        RecordingSink sink;
        std::atomic<bool> release{false};
        sink.onStatus = [&](const engine::WriteStatusArgs& a, engine::WordBool&) {
            // Holds up the engine's call for image 1 until the test lets go. Were one thread to
            // deliver the events of all writes, the waits for images 2 to 4 below would time out.
            while (a.lImageID == 1 && !release)
                std::this_thread::sleep_for(1ms);
        };
        const auto e =
            makeEngine("[Drive0]\nWriteSeconds=0.1\n[Drive1]\nWriteSeconds=0.1\n"
                       "[Drive2]\nWriteSeconds=0.1\nOutcome=fail\n[Drive3]\nWriteSeconds=0.1\nOutcome=silent\n");
        e->setEvents(&sink);
        std::vector<std::shared_ptr<engine::IDataImageX>> jobs;
        // Image ids are one above the recorder numbers, so images 1 to 4 stand for Drive0 to
        // Drive3.
        for (std::int16_t d = 0; d < 4; ++d)
            jobs.push_back(startWrite(*e, d, d + 1));
        QCOMPARE(e->runningWrites(), 4);
        QVERIFY(sink.waitForStatus(2, engine::WriteStatusCompleted));
        QVERIFY(sink.waitForStatus(3, engine::WriteStatusFailed));
        QVERIFY(sink.waitForStatus(4, engine::WriteStatusWriting, 100));
        // The handler for image 1 is still blocked in its first call, and an event is recorded
        // only once the handler has returned.
        QVERIFY(sink.eventsOf(1).empty());
        release = true;
        QVERIFY(sink.waitForStatus(1, engine::WriteStatusCompleted));
        // The one still running is image 4, whose silent outcome gives it no end.
        QCOMPARE(e->runningWrites(), 1);
        for (std::int32_t id = 1; id <= 4; ++id) {
            int progress = 0;
            for (const Event& ev : sink.eventsOf(id))
                if (!ev.isError && ev.status.status == engine::WriteStatusWriting)
                    QCOMPARE(int(ev.status.nImageProgress), progress++);
            // Without this, a write that reported no progress at all would pass the loop above
            // unchecked.
            QVERIFY(progress > 0);
        }
    }

    void afterDetachingTheSinkNoCallReachesIt()
    {
        std::atomic<bool> detached{false};
        std::atomic<int> late{0};
        RecordingSink sink;
        // Sleeping before reading the flag matters: a call that setEvents failed to wait for would
        // wake after the flag is set and be counted as late.
        sink.onStatus = [&](const engine::WriteStatusArgs&, engine::WordBool&) {
            std::this_thread::sleep_for(1ms); // keep calls under way while the sink is taken away
            if (detached)
                ++late;
        };
        const auto e =
            makeEngine("[Drive0]\nWriteSeconds=0.3\n[Drive1]\nWriteSeconds=0.3\n[Drive2]\nWriteSeconds=0.3\n");
        e->setEvents(&sink);
        for (std::int16_t d = 0; d < 3; ++d)
            startWrite(*e, d, d + 1);
        QVERIFY(sink.waitFor([](const auto& events) { return events.size() >= 30; }));
        // Must return only when the calls under way have finished. Only then may the flag be set
        // and the count taken, or a call still in progress would spoil both.
        e->setEvents(nullptr);
        detached = true;
        const std::size_t count = sink.events().size();
        // The writes go on without a sink, so their end can't be seen as an event and the engine
        // is polled instead.
        QTRY_COMPARE(e->runningWrites(), 0);
        QCOMPARE(late.load(), 0);
        QCOMPARE(sink.events().size(), count);
    }

    void theSinkMayDetachItselfFromAnEvent()
    {
        RecordingSink sink;
        engine::SimEngine* engine = nullptr;
        std::atomic<bool> detached{false};
        std::atomic<int> late{0};
        // Called from the threads of both writes, hence the atomics. A call for either write that
        // begins after the detaching counts as late.
        sink.onStatus = [&](const engine::WriteStatusArgs& a, engine::WordBool&) {
            if (detached)
                ++late;
            if (a.lImageID == 1 && a.nImageProgress == 5) {
                engine->setEvents(nullptr); // waits for the other write's call, not for this one
                detached = true;
            }
        };
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0.05\n[Drive1]\nWriteSeconds=0.05\n");
        // Set before the first write starts, so the handler never sees the null pointer.
        engine = e.get();
        e->setEvents(&sink);
        startWrite(*e, 0, 1);
        startWrite(*e, 1, 2);
        QTRY_COMPARE(e->runningWrites(), 0);
        QVERIFY(detached);
        QCOMPARE(late.load(), 0);
        // The event during which the sink detached itself is still recorded, and it is the last
        // one for that write.
        QCOMPARE(sink.eventsOf(1).back().status.nImageProgress, std::int16_t(5));
    }

    void shutdownEndsEveryWriteAndWaits()
    {
        RecordingSink sink;
        // None of the first three writes would end during the test: two take 60 seconds, and the
        // silent one, which ignores cancelling like the third, never ends. Recorder 3 is kept for
        // the write after the shutdown.
        const auto e =
            makeEngine("[Drive0]\nWriteSeconds=60\n[Drive1]\nOutcome=silent\nWriteSeconds=0\nIgnoreCancel=1\n"
                       "[Drive2]\nWriteSeconds=60\nIgnoreCancel=1\n[Drive3]\nWriteSeconds=0.05\n");
        e->setEvents(&sink);
        for (std::int16_t d = 0; d < 3; ++d)
            startWrite(*e, d, d + 1);
        // Makes sure the silent write has passed its last progress and is hanging, so that
        // shutdown meets it in that state.
        QVERIFY(sink.waitForStatus(2, engine::WriteStatusWriting, 100));
        QVERIFY(sink.waitForStatus(3, engine::WriteStatusWriting));
        // Puts an event of the test's own in front of the shutdown; it must not count as an end,
        // since exactly three are expected below.
        e->raiseWriteStatus({});
        e->shutdown();
        QCOMPARE(e->runningWrites(), 0);
        const std::vector<Event> events = sink.events();
        QCOMPARE(endCount(events), 3);
        // Shutdown overrides IgnoreCancel: writes 2 and 3 ignore an ordinary cancel but must still
        // end as cancelled here.
        for (std::int32_t id = 1; id <= 3; ++id)
            QCOMPARE(sink.eventsOf(id).back().status.status, engine::WriteStatusCancelled);
        std::this_thread::sleep_for(50ms);
        // The events were copied right after shutdown returned, so an equal count 50 ms later
        // shows that no thread was still delivering.
        QCOMPARE(sink.events().size(), events.size());

        // The engine still works afterwards.
        startWrite(*e, 3, 4);
        QVERIFY(sink.waitForStatus(4, engine::WriteStatusCompleted));
    }

    void destroyingTheEngineStopsItsWrites()
    {
        RecordingSink sink;
        auto e = makeEngine("[Drive0]\nWriteSeconds=60\n[Drive1]\nOutcome=silent\nWriteSeconds=0\nIgnoreCancel=1\n");
        e->setEvents(&sink);
        const auto job0 = startWrite(*e, 0, 1);
        const auto job1 = startWrite(*e, 1, 2);
        QVERIFY(sink.waitForStatus(2, engine::WriteStatusWriting, 100));
        // Destroys the engine while both writes run, one of them hanging. The sink and the two
        // jobs are still alive, and no event may arrive once this returns.
        e.reset();
        const std::size_t count = sink.events().size();
        std::this_thread::sleep_for(50ms);
        QCOMPARE(sink.events().size(), count);
        job0->CancelWrite(); // the jobs outlive the engine harmlessly
    }

    void testsCanRaiseAnyEventFromTheEngineThread()
    {
        RecordingSink sink;
        const auto e = makeEngine("");
        e->setEvents(&sink);
        // These statuses are not reported by the simulated writes in the outcomes table, so they
        // are raised by hand. Status 5 goes to image 0 and the others to image 9, which shows that
        // the ids are passed through.
        for (std::int32_t status = 5; status <= 8; ++status) {
            engine::WriteStatusArgs a;
            a.lImageID = status == 5 ? 0 : 9;
            a.status = status;
            a.nImageProgress = static_cast<std::int16_t>(status * 10);
            e->raiseWriteStatus(a);
        }
        e->raiseWriteError(0, 1, QStringLiteral("outer"), QStringLiteral("inner"));
        e->raiseWriteError(9, 1, QStringLiteral("outer only"), std::nullopt);
        // Four statuses and two errors. The calls hand the events to another thread, so the test
        // waits for them before looking.
        QVERIFY(sink.waitFor([](const auto& events) { return events.size() == 6; }));
        const std::vector<Event> events = sink.events();
        QCOMPARE(simtest::statuses(events), (std::vector<std::int32_t>{5, 6, 7, 8}));
        QCOMPARE(events[0].status.lImageID, 0);
        QCOMPARE(events[3].status.lImageID, 9);
        QCOMPARE(int(events[3].status.nImageProgress), 80);
        // The errors were raised last and must arrive last: order is kept across both kinds of
        // event. The next two checks tell an error with an inner text from one without.
        QVERIFY(events[4].isError && events[4].hasInner);
        QCOMPARE(events[4].innerDescription, QStringLiteral("inner"));
        QVERIFY(events[5].isError && !events[5].hasInner);
        QCOMPARE(events[5].errorImageId, 9);
        QCOMPARE(events[5].description, QStringLiteral("outer only"));
        for (const Event& ev : events)
            QVERIFY(ev.thread != std::this_thread::get_id());
    }

    // Every entry point at once from several threads; the sanitizers judge the result.
    void callsFromManyThreadsAtOnce()
    {
        RecordingSink sink;
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0.02\n[Drive1]\nWriteSeconds=0.02\nOutcome=fail\n"
                                  "[Drive2]\nWriteSeconds=0.02\n[Drive3]\nWriteSeconds=0.02\n");
        e->setEvents(&sink);
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (std::int16_t d = 0; d < 4; ++d) {
            // The recorder number is copied because the loop changes it. The rest is captured by
            // reference, which holds because the threads are joined before these locals go.
            threads.emplace_back([&, d] {
                const auto job = e->CreateDataImage();
                job->put_ImageID(d + 1);
                for (int round = 0; round < 5; ++round) {
                    // An exception leaving a thread's function would end the whole process, so
                    // refusals are counted and checked after the join.
                    try {
                        const auto device = e->GetDevice(d);
                        device->IsUnitReady(WordTrue);
                        device->get_MediaInfo()->get_TrackCount();
                        device->ReserveDevice();
                        // Gives the recorder a blank track again, as the round before may have
                        // left a written one.
                        e->changeDrive(d, [](engine::sim::SimDriveState& s) {
                            s.tracks = {{engine::sim::TrackKind::Blank, 9}};
                        });
                        job->WriteImage(m_image, device);
                        // Rounds 1 and 3 cancel their write; 0, 2 and 4 let it run out.
                        if (round % 2)
                            job->CancelWrite();
                        // Asks the recorder rather than the sink, since another thread keeps
                        // detaching the sink and the end event may be missed.
                        while (e->driveState(d).writing)
                            std::this_thread::sleep_for(1ms);
                        device->ReleaseDevice();
                    } catch (const EngineError&) {
                        ++failures;
                    }
                }
            });
        }
        // Attaches the sink on even turns and detaches it on odd ones, while writes deliver
        // events. The last turn, 49, detaches, so it is attached once more after the loop.
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                e->setEvents(i % 2 ? nullptr : &sink);
                e->callLog();
            }
            e->setEvents(&sink);
        });
        for (auto& t : threads)
            t.join();
        // Zero also shows that a job can start its next write as soon as the recorder no longer
        // reports writing.
        QCOMPARE(failures.load(), 0);
        e->shutdown();
        QCOMPARE(e->runningWrites(), 0);
    }
};

QUORVEL_CORE_TEST_MAIN(TestSimWrites)
#include "test_sim_writes.moc"
