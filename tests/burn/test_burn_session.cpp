// SPDX-License-Identifier: GPL-2.0-or-later
// The burn session without a window: the speed estimator, the texts, icons and records of each
// stage, and a burn of eight recorders at once on the simulated engine, driven by the burn
// control, whose workers and engine events reach the session through the UI channel (run under
// ThreadSanitizer by the tsan build).

#include "TestRegistry.h"
#include "ForwardingEngine.h"

#include "burn/BurnControl.h"
#include "burn/BurnSession.h"
#include "burn/SpeedEstimate.h"
#include "burn/WriteWorker.h"
#include "engine/sim/SimEngine.h"
#include "i18n/HeldTexts.h"
#include "platform/ThreadComponent.h"
#include "platform/UiChannel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

using burn::BurnSession;
using burn::Phase;

// Test columns store their values through Qt's meta-type system, so the optional has to be a type
// it knows. With it a row can state that no estimate is expected, which differs from an estimate
// of zero, as the stalled row shows.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using Samples = std::vector<std::pair<double, std::int64_t>>; // (seconds, blocks written)

// The English texts, as the program looks them up without a language file.
i18n::THeldTexts englishTexts()
{
    return i18n::lookUpHeldTexts();
}

// Defaults suit an image of 1000 blocks, the size the stage test begins with, so 400 blocks
// written go with 40 percent. Tests that look only at the phase leave both block counts at their
// defaults.
engine::WriteStatusArgs statusArgs(int k, std::int32_t status, std::int16_t percent, std::int32_t blocks = 0,
                                   std::int32_t total = 1000)
{
    engine::WriteStatusArgs a;
    a.lImageID = k;
    a.status = status;
    a.nImageProgress = percent;
    a.lImageBlocksWritten = blocks;
    a.lImageTotalBlocks = total;
    return a;
}

// A job that counts what it was asked for, and hands every call on to the engine's own.
class CountingJob : public testsupport::ForwardingJob {
public:
    using ForwardingJob::ForwardingJob;
    // Atomic because the jobs are driven by the burn's workers, while the test's own thread reads
    // the counts at the end.
    std::atomic<int> digestAsked{0};
    std::atomic<int> verifyAsked{0};
    // Only a request to turn verifying on is counted; turning it off passes through uncounted. The
    // call still goes to the engine's own job, so counting changes nothing about how the simulated
    // write runs.
    void put_Verify(engine::WordBool on) override
    {
        verifyAsked += engine::fromWordBool(on) ? 1 : 0;
        ForwardingJob::put_Verify(on);
    }
    void put_ComputeImageDigest(engine::WordBool on) override
    {
        digestAsked += engine::fromWordBool(on) ? 1 : 0;
        ForwardingJob::put_ComputeImageDigest(on);
    }
};

// The simulated engine, whose jobs count what they are asked for.
using CountingEngine = testsupport::ForwardingEngine<CountingJob>;

} // namespace

// Most tests here call the session directly in the order a burn would, with a clock they set by
// hand, so times and speeds come out exact. The last one lets the burn control do the calling from
// a real burn and checks the order afterwards.
class TestBurnSession : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first, then speedEstimate once for each row. Blocks are 2048 bytes, so 100
    // blocks in a second are 204800 bytes per second. In the smoothed row the second span runs at
    // 409600, and the new span weighs 0.3: 0.7 * 204800 + 0.3 * 409600 = 266240, which is 1.3
    // times the first speed.
    void speedEstimate_data()
    {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<std::int64_t>("total");
        QTest::addColumn<std::optional<double>>("speed"); // bytes per second
        QTest::addColumn<std::optional<double>>("secondsLeft");
        const std::optional<double> none;
        QTest::newRow("nothing yet") << Samples{} << std::int64_t(1000) << none << none;
        QTest::newRow("one sample") << Samples{{0, 0}} << std::int64_t(1000) << none << none;
        // After 0.4 seconds the estimator still gives no value, though blocks were written: a span
        // this short is not yet measured.
        QTest::newRow("span too short") << Samples{{0, 0}, {0.4, 100}} << std::int64_t(1000) << none << none;
        // The time left counts the blocks still to write at the estimated speed: (1000 - 100) /
        // 100 = 9 seconds.
        QTest::newRow("one whole span") << Samples{{0, 0}, {1, 100}} << std::int64_t(1000)
                                        << std::optional<double>(204800) << std::optional<double>(9);
        // Equal spans leave the estimate where it was, whatever the smoothing weight; (1000 - 300)
        // / 100 gives the 7 seconds.
        QTest::newRow("steady") << Samples{{0, 0}, {1, 100}, {2, 200}, {3, 300}} << std::int64_t(1000)
                                << std::optional<double>(204800) << std::optional<double>(7);
        // A span at twice the speed moves the estimate by the smoothing weight only.
        QTest::newRow("smoothed") << Samples{{0, 0}, {1, 100}, {2, 300}} << std::int64_t(300)
                                  << std::optional<double>(204800 * 1.3) << std::optional<double>(0);
        // Steps of 0.2 seconds are each too short to measure, so they must be gathered until the
        // span is long enough. At 0.6 seconds, 60 blocks give 100 blocks per second, and the 100
        // blocks left take one second.
        QTest::newRow("short steps add up") << Samples{{0, 0}, {0.2, 20}, {0.4, 40}, {0.6, 60}} << std::int64_t(160)
                                            << std::optional<double>(204800) << std::optional<double>(1);
        // A smaller count than before must not give a negative speed. The old speed stays, but the
        // time left follows the new count: 1000 blocks at 100 per second take 10 seconds.
        QTest::newRow("count goes back keeps the speed") << Samples{{0, 0}, {1, 100}, {1.1, 0}} << std::int64_t(1000)
                                                         << std::optional<double>(204800) << std::optional<double>(10);
        // A speed of zero is a valid estimate, but no time left can be worked out from it, as that
        // would divide by zero.
        QTest::newRow("stalled") << Samples{{0, 0}, {1, 0}} << std::int64_t(1000) << std::optional<double>(0) << none;
    }

    void speedEstimate()
    {
        QFETCH(Samples, samples);
        QFETCH(std::int64_t, total);
        QFETCH(std::optional<double>, speed);
        QFETCH(std::optional<double>, secondsLeft);
        burn::SpeedEstimator e;
        for (const auto& [t, blocks] : samples)
            e.add(t, blocks);
        // Presence is compared first, because the lines below dereference the estimate whenever
        // the row expects one. A failed QCOMPARE leaves the function before an empty optional
        // could be read.
        QCOMPARE(e.bytesPerSecond().has_value(), speed.has_value());
        if (speed)
            QVERIFY2(std::abs(*e.bytesPerSecond() - *speed) < 1e-6, qPrintable(QString::number(*e.bytesPerSecond())));
        QCOMPARE(e.secondsLeft(total).has_value(), secondsLeft.has_value());
        if (secondsLeft)
            QVERIFY2(std::abs(*e.secondsLeft(total) - *secondsLeft) < 1e-6,
                     qPrintable(QString::number(*e.secondsLeft(total))));
    }

    void stagesShowTheirTextsAndFillTheRecord()
    {
        BurnSession s(englishTexts());
        double now = 100;
        // The session reads the time through this hook. The lambda refers to the local variable,
        // so assigning to now moves the session's clock.
        s.clock = [&now] { return now; };
        s.begin(QStringLiteral("/tmp/a.iso"), 2048 * 1000, burn::WriteSettings{});
        s.addRecorder(1, QStringLiteral("DRIVE A (/dev/sr0)"), QStringLiteral("/dev/sr0"),
                      QStringLiteral("Empty DVD-R"));
        QVERIFY(s.inBurn(1));
        QVERIFY(!s.inBurn(2));
        s.checking(1);
        QCOMPARE(s.row(1).status, QStringLiteral("Checking disc..."));
        s.discChecked(1, 4700000000, QStringLiteral("Empty DVD-R"));
        s.writeStarting(1, false);
        QCOMPARE(s.row(1).status, QStringLiteral("Preparing recorder..."));
        QCOMPARE(s.row(1).icon, burn::IconWriting);
        // Asking clears the mark: the changes made so far are reported once, and the second call
        // finds nothing new.
        QVERIFY(s.takeDirty(1));
        QVERIFY(!s.takeDirty(1));

        now = 101;
        // One second after the write started, 400 of 1000 blocks are written. That makes 400 *
        // 2048 bytes per second, and the 600 blocks left take 600 / 400 = 1.5 seconds.
        QCOMPARE(s.status(1, statusArgs(1, engine::WriteStatusWriting, 40, 400), true), burn::RowChange::Progress);
        QCOMPARE(s.row(1).status, QStringLiteral("Writing to disc... 40%"));
        QCOMPARE(s.row(1).percent, 40);
        QCOMPARE(*s.row(1).bytesPerSecond, 400.0 * 2048);
        QCOMPARE(*s.row(1).secondsLeft, 1.5);
        // Closing a track has no progress of its own, so the row's percent becomes -1 even though
        // the engine still reports 100. The row asks to be redrawn at once, where a new percentage
        // is only Progress.
        QCOMPARE(s.status(1, statusArgs(1, engine::WriteStatusClosingTrack, 100, 1000), true), burn::RowChange::Now);
        QCOMPARE(s.row(1).status, QStringLiteral("Closing track..."));
        QCOMPARE(s.row(1).percent, -1);
        QCOMPARE(s.status(1, statusArgs(1, engine::WriteStatusVerifying, 37, 370), true), burn::RowChange::Progress);
        QCOMPARE(s.row(1).status, QStringLiteral("Verifying... 37%"));
        // A status the session has no text for leaves the row and the phase as they were, so the
        // phase is still Verifying afterwards.
        QCOMPARE(s.status(1, statusArgs(1, 13, 37), true), burn::RowChange::None);
        QCOMPARE(s.phase(1), Phase::Verifying);

        engine::WriteResult result;
        result.bytesWritten = 2048 * 1000;
        result.verify = engine::WriteResult::Verify::Failed;
        result.verifyFailedBlock = 1234;
        // The error text arrives before the end of the write. It has to be held until then, since
        // only the result tells whether a more exact text is to take its place.
        s.writeError(1, QStringLiteral("generic failure"));
        s.writeEnded(1, engine::WriteStatusFailed, result, false);
        // A verify failure replaces the generic failure text.
        QCOMPARE(s.row(1).status, QStringLiteral("Verification failed at block 1234."));
        QCOMPARE(s.row(1).icon, burn::IconFailed);
        // The end of the write and the release of the drive are two steps: the outcome is already
        // shown in Ending, and only released moves the slot to Ended.
        QCOMPARE(s.phase(1), Phase::Ending);
        s.released(1, {});
        QCOMPARE(s.phase(1), Phase::Ended);

        const burn::DiscRecord& r = s.record(1);
        QCOMPARE(r.slot, 1);
        QCOMPARE(r.driveName, QStringLiteral("DRIVE A (/dev/sr0)"));
        QCOMPARE(r.device, QStringLiteral("/dev/sr0"));
        QCOMPARE(r.discType, QStringLiteral("Empty DVD-R"));
        QCOMPARE(r.capacityBytes, std::int64_t(4700000000));
        QCOMPARE(r.imagePath, QStringLiteral("/tmp/a.iso"));
        QCOMPARE(r.imageBytes, std::int64_t(2048 * 1000));
        QCOMPARE(r.bytesWritten, std::int64_t(2048 * 1000));
        QCOMPARE(r.outcome, burn::Outcome::Failed);
        QCOMPARE(r.outcomeText, QStringLiteral("Verification failed at block 1234."));
        QCOMPARE(r.verify, burn::VerifyResult::Failed);
        QCOMPARE(r.verifyFailedBlock, std::int64_t(1234));
        // Start and end are kept in UTC. They are real dates and not taken from the test's clock,
        // so only their order can be checked.
        QVERIFY(r.started.isValid() && r.ended.isValid() && r.started.timeSpec() == Qt::UTC && r.started <= r.ended);
        const burn::BurnTotals t = s.totals();
        QCOMPARE(t.recorders, 1);
        QCOMPARE(t.ended, 1);
        QCOMPARE(t.failed, 1);
    }

    // The image's digest is the burn's, not a write's: it reaches every record, also those that
    // ended before it was known and those of copies to come, whatever became of any write.
    void imageDigestReachesEveryRecord()
    {
        BurnSession s(englishTexts());
        s.begin(QStringLiteral("/tmp/a.iso"), 2048, burn::WriteSettings{});
        for (int k = 1; k <= 3; ++k) {
            s.addRecorder(k, QStringLiteral("D%1").arg(k), QString(), QString());
            s.writeStarting(k, false);
        }
        engine::WriteResult cancelled;
        cancelled.imageSha256 = QStringLiteral("not the burn's"); // a write's own digest is not used
        s.writeEnded(1, engine::WriteStatusCancelled, cancelled, false);
        QCOMPARE(s.row(1).status, QStringLiteral("Operation cancelled by user."));
        QVERIFY(s.imageSha256().isEmpty());
        // Slot 1 moves on to its next disc before the digest is known, so its cancelled record is
        // already closed when the digest arrives.
        s.nextDisc(1, true, QString());
        s.imageDigest(QStringLiteral("ab12"));
        s.imageDigest(QStringLiteral("cd34")); // the first one stays
        engine::WriteResult verified;
        verified.verify = engine::WriteResult::Verify::Passed;
        verified.discSha256 = QStringLiteral("ab12");
        s.writeEnded(2, engine::WriteStatusCompleted, verified, false);
        QCOMPARE(s.row(2).status, QStringLiteral("Burn process completed successfully."));
        QCOMPARE(s.row(2).icon, burn::IconSucceeded);
        s.endedWithoutWrite(3, QStringLiteral("The disc is not empty."), burn::IconWarning, burn::Outcome::Refused);
        s.nextDisc(3, true, QString());
        s.checking(3);
        const std::vector<burn::DiscRecord> records = s.records();
        // Three discs have ended, one in each slot, and slot 3 is checking its second one, which
        // makes four. Slot 1 also has a next disc, but its check has not begun and it adds no
        // record.
        QCOMPARE(records.size(), std::size_t(4));
        for (const burn::DiscRecord& r : records)
            QCOMPARE(r.imageSha256, QStringLiteral("ab12"));
        const burn::BurnTotals t = s.totals();
        // Recorders are counted by slot, not by disc. The cancelled write and the refused disc
        // both count as failed, which gives 2 beside the one success.
        QCOMPARE(t.recorders, 3);
        QCOMPARE(t.ended, 3);
        QCOMPARE(t.succeeded, 1);
        QCOMPARE(t.failed, 2);
    }

    // A write that read other bytes than the burn's image fails, whatever its verify found; the
    // write and the verify each get their own time.
    void aCopyOfAChangedImageFailsAndTimesAreApart()
    {
        BurnSession s(englishTexts());
        double now = 10;
        s.clock = [&now] { return now; };
        s.begin(QStringLiteral("/tmp/a.iso"), 4096, burn::WriteSettings{});
        s.addRecorder(1, QStringLiteral("D1"), QString(), QString());
        s.writeStarting(1, false);
        // The first verifying status ends the write's time and starts the verify's: 10 to 14 is 4
        // seconds of writing, 14 to 15 is 1 second of verifying.
        now = 14;
        s.status(1, statusArgs(1, engine::WriteStatusVerifying, 1, 1), true);
        now = 15;
        engine::WriteResult verified;
        verified.bytesWritten = 4096;
        verified.verify = engine::WriteResult::Verify::Passed;
        // The last argument says that the write read other bytes than the burn's image. It
        // overrides both the Completed status and the passed verify in the result.
        s.writeEnded(1, engine::WriteStatusCompleted, verified, false, true);
        const burn::DiscRecord& r = s.record(1);
        QCOMPARE(r.outcome, burn::Outcome::Failed);
        QCOMPARE(r.verify, burn::VerifyResult::Failed);
        QCOMPARE(s.row(1).icon, burn::IconFailed);
        QVERIFY2(r.outcomeText.contains(QStringLiteral("cannot be trusted")), qPrintable(r.outcomeText));
        QCOMPARE(r.writeSeconds, 4.0);
        QCOMPARE(r.verifySeconds, 1.0);
    }

    void latePhasesDoNotGoBack()
    {
        BurnSession s(englishTexts());
        std::vector<Phase> seen;
        // Set before the recorder is added, because Waiting is already reported through it.
        s.onPhase = [&seen](int, Phase p) { seen.push_back(p); };
        s.begin(QString(), 0, burn::WriteSettings{});
        s.addRecorder(1, QString(), QString(), QString());
        s.writeStarting(1, false);
        s.status(1, statusArgs(1, engine::WriteStatusVerifying, 1), true);
        s.status(1, statusArgs(1, engine::WriteStatusWriting, 99), true); // late: changes no phase
        QCOMPARE(seen, (std::vector<Phase>{Phase::Waiting, Phase::Started, Phase::Verifying}));
    }

    // Eight writes at once on the simulated engine, with no window: workers and engine events
    // reach the session through the UI channel, and each record goes through its stages in order.
    void eightWritesAtOnceUpdateTheirRecordsInOrder()
    {
        // Declared before the burn control, so it is destroyed after it and is there for as long
        // as workers may post to it.
        platform::UiChannel channel;
        QByteArray config;
        for (int n = 0; n < 8; ++n)
            config +=
                "[Drive" + QByteArray::number(n) + "]\nName=Recorder " + QByteArray::number(n) + "\nWriteSeconds=0.3\n";
        QString reason;
        std::unique_ptr<engine::SimEngine> sim = engine::createSimEngineFromText(config, &reason);
        QVERIFY2(sim, qPrintable(reason));
        sim->ScanDevices(engine::WordTrue);

        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("image.iso"));
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(2048 * 64));
        }
        const i18n::THeldTexts texts = englishTexts();
        CountingEngine counting(*sim);
        // Held in an optional so that the test can destroy the control at a point of its choosing,
        // before it looks at the results.
        std::optional<burn::BurnControl> control(std::in_place, counting);
        control->createJobs();
        BurnSession& session = control->session();
        std::map<int, std::vector<Phase>> phases;
        // Atomic since the very case it is to catch is a call from another thread.
        std::atomic<bool> offUiThread{false};
        session.onPhase = [&phases, &offUiThread](int k, Phase p) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offUiThread = true;
            phases[k].push_back(p);
        };
        bool finished = false;
        control->onFinished = [&finished] { finished = true; };
        burn::WriteSettings settings;
        settings.Eject = false;
        std::vector<burn::BurnTarget> targets;
        // Slots count from 1 and the engine's devices from 0, so slot 1 burns on device 0, named
        // Recorder 0.
        for (int k = 1; k <= 8; ++k)
            targets.push_back({sim->GetDevice(static_cast<std::int16_t>(k - 1)), static_cast<std::int16_t>(k - 1),
                               QStringLiteral("Recorder %1").arg(k - 1), QString(), QString()});
        QVERIFY(control->start(image, 2048 * 64, settings, targets, texts));
        QVERIFY(control->busy());
        // A second burn while this one runs is refused.
        QVERIFY(!control->start(image, 2048 * 64, settings, targets, texts));

        // The wait runs this thread's event loop, which is what lets calls posted by the workers
        // reach the session. A plain sleep here would keep the burn from ever finishing.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        for (int k = 1; k <= 8; ++k)
            QCOMPARE(session.phase(k), Phase::Ended);
        QVERIFY(!control->busy());
        channel.drain();
        const std::vector<std::shared_ptr<CountingJob>> jobs = counting.jobs;
        // The session belongs to the control, so the reference dies with the reset below. The
        // records are read from this copy.
        const BurnSession ended = session;
        control.reset();
        const std::map<int, std::vector<Phase>> seenPhases = phases;

        // The session was changed on the UI thread only.
        QVERIFY(!offUiThread.load());
        // Every write verifies its disc; no write computes the image's digest: the burn does, once,
        // from the image it holds.
        for (const auto& job : jobs) {
            // Exactly one request per job, as each of the eight recorders writes a single disc.
            QCOMPARE(job->verifyAsked.load(), 1);
            QCOMPARE(job->digestAsked.load(), 0);
        }
        QFile imageFile(image);
        QVERIFY(imageFile.open(QIODevice::ReadOnly));
        const QString sha256 =
            QString::fromLatin1(QCryptographicHash::hash(imageFile.readAll(), QCryptographicHash::Sha256).toHex());
        for (int k = 1; k <= 8; ++k) {
            const std::vector<Phase>& seen = seenPhases.at(k);
            // Sorted with no equal neighbours means strictly rising, so no phase was reported
            // twice or returned to.
            QVERIFY2(std::is_sorted(seen.begin(), seen.end()) &&
                         std::adjacent_find(seen.begin(), seen.end()) == seen.end(),
                     qPrintable(QStringLiteral("slot %1 went back").arg(k)));
            // Verifying comes between them once the engines verify; the order holds either way.
            const std::vector<Phase> stages{Phase::Waiting, Phase::Checking, Phase::Started,
                                            Phase::Writing, Phase::Ending,   Phase::Ended};
            // std::includes needs both ranges sorted, which the check above has shown for the
            // phases seen. It allows extra phases between the expected ones.
            QVERIFY2(std::includes(seen.begin(), seen.end(), stages.begin(), stages.end()),
                     qPrintable(QStringLiteral("slot %1").arg(k)));
            const burn::DiscRecord& r = ended.record(k);
            QCOMPARE(r.outcome, burn::Outcome::Completed);
            QCOMPARE(r.outcomeText, QStringLiteral("Burn process completed successfully."));
            QCOMPARE(r.bytesWritten, std::int64_t(2048 * 64));
            QCOMPARE(r.capacityBytes, std::int64_t(2295104) * 2048);
            QVERIFY(r.averageBytesPerSecond > 0);
            QVERIFY(r.writeSeconds > 0 && r.verifySeconds > 0);
            QVERIFY(r.started.isValid() && r.ended >= r.started);
            // The expected digest is computed here from the file on disk, apart from the code
            // under test.
            QCOMPARE(r.imageSha256, sha256);
        }
        QCOMPARE(ended.totals().succeeded, 8);
    }
};

// No window is opened, but the waits and the thread check above still need an application object.
QUORVEL_GUILESS_TEST_MAIN(TestBurnSession)
#include "test_burn_session.moc"
