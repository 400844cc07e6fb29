// SPDX-License-Identifier: GPL-2.0-or-later
// Verify-after-write and the image digest in the simulated engine: the verify's statuses on the
// simulated timeline, a verify failure set per recorder (VerifyFailAtBlock), the result the job
// gives, and the call log of the new calls.

#include "SimTestSupport.h"
#include "CoreTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using engine::WordFalse;
using engine::WordTrue;
using engine::WriteResult;
using simtest::Event;
using simtest::makeEngine;
using simtest::RecordingSink;

namespace {

using namespace std::chrono_literals;

// The statuses that close a job's sequence. The helper ended and the onStatus callback in
// aPassingVerifyFollowsTheWrite both rely on it to tell the last status from progress.
bool isEnd(std::int32_t status)
{
    return status == engine::WriteStatusCompleted || status == engine::WriteStatusCancelled ||
        status == engine::WriteStatusFailed;
}

using testsupport::sha256sum;

// Builds the full status sequence a job should send, so a test compares order and counts in one
// go. For example, expected(101, true, 45, WriteStatusFailed) gives 101 Writing, one ClosingTrack,
// 45 Verifying and one Failed: 148 values. The counts must not be negative, since they are
// converted to an unsigned size.
std::vector<std::int32_t> expected(int writes, bool closing, int verifies, std::int32_t end)
{
    std::vector<std::int32_t> out(std::size_t(writes), engine::WriteStatusWriting);
    if (closing)
        out.push_back(engine::WriteStatusClosingTrack);
    // With verifies at 0 this inserts nothing, so the end status follows directly on the track's
    // closing.
    out.insert(out.end(), std::size_t(verifies), engine::WriteStatusVerifying);
    out.push_back(end);
    return out;
}

} // namespace

// Each test builds its own engine from ini text and its own sinks. The tests share just the image
// file and its digest, which initTestCase makes before the first of them runs.
class TestSimVerify : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_image; // 10 blocks and one byte: 11 blocks
    // The value expected for the image digest and, after a passed verify, for the disc digest too.
    QString m_sha;

    // Sets up a job and starts its write. The settings go in before WriteImage, as the write
    // begins there. The job is returned so that a test can read its result or cancel it; the
    // write's end has to be awaited separately, through ended.
    std::shared_ptr<engine::IDataImageX> start(engine::SimEngine& e, std::int16_t drive, std::int32_t id, bool verify,
                                               bool digest, bool test = false)
    {
        auto job = e.CreateDataImage();
        job->put_TestWrite(engine::toWordBool(test));
        job->put_ImageID(id);
        job->put_WriteMode(5);
        job->put_Verify(engine::toWordBool(verify));
        job->put_ComputeImageDigest(engine::toWordBool(digest));
        job->WriteImage(m_image, e.GetDevice(drive));
        return job;
    }

    // Waits for an end status of the one job with this image id, so two jobs can report to the
    // same sink. Error events are passed over: an error alone does not end a job.
    static bool ended(const RecordingSink& sink, std::int32_t id)
    {
        return sink.waitFor([id](const std::vector<Event>& events) {
            for (const Event& e : events)
                if (!e.isError && e.status.lImageID == id && isEnd(e.status.status))
                    return true;
            return false;
        });
    }

private slots:
    void initTestCase()
    {
        m_image = m_dir.filePath(QStringLiteral("image.iso"));
        QFile f(m_image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(2048 * 10 + 1, 'x')) > 0);
        // Closing writes out what QFile still holds in its buffer; without it the digest could be
        // taken from a shorter file.
        f.close();
        m_sha = sha256sum(m_image);
        QCOMPARE(m_sha.size(), 64);
    }

    void aPassingVerifyFollowsTheWrite()
    {
        // The sink is declared before the engine and so destroyed after it, because setEvents gets
        // a bare pointer.
        RecordingSink sink;
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0.1\nVerifySeconds=0.1\n");
        e->setEvents(&sink);
        std::shared_ptr<engine::IDataImageX> job;
        WriteResult atEnd;
        std::mutex mutex;
        // Reads the result from inside the end status's callback, to show that it is already
        // complete when the job reports its end.
        sink.onStatus = [&](const engine::WriteStatusArgs& a, engine::WordBool&) {
            if (isEnd(a.status)) {
                std::lock_guard lock(mutex);
                atEnd = job->get_Result();
            }
        };
        {
            // Held until job is assigned. The write is under way before start returns, and the
            // callback must not read job while it is still null.
            std::lock_guard lock(mutex);
            job = start(*e, 0, 3, true, true);
        }
        QVERIFY(ended(sink, 3));
        QCOMPARE(simtest::statuses(sink.events()), expected(101, true, 101, engine::WriteStatusCompleted));
        // Progress must run 0, 1, 2 and so on without a gap or repeat; with the 101 Verifying
        // statuses checked above, it ends at 100.
        int progress = 0;
        for (const Event& ev : sink.events())
            if (ev.status.status == engine::WriteStatusVerifying)
                QCOMPARE(int(ev.status.nImageProgress), progress++);
        std::lock_guard lock(mutex);
        QCOMPARE(atEnd.verify, WriteResult::Verify::Passed);
        QCOMPARE(atEnd.imageSha256, m_sha);
        QCOMPARE(atEnd.discSha256, m_sha);
        QCOMPARE(atEnd.bytesWritten, std::int64_t(2048 * 10 + 1));
        QCOMPARE(atEnd.verifyFailedBlock, std::int64_t(-1));
        QCOMPARE(job->get_Result().discSha256, m_sha);
    }

    void aVerifyFailureSetForTheRecorder_data()
    {
        // The failure takes the place of the status for the percentage at which it occurs. Block 5
        // fails at 45 %, after the statuses for 0 to 44, which makes 45 of them. Block 10 fails at
        // 10 * 100 / 11 = 90 %, after 0 to 89. Block 0 fails before the first status. The image's
        // last block is 10, so 11 is never reached and the verify passes with all 101.
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("verifies"); // Verifying statuses before the end
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("block");
        // 11 blocks: block 5 is reached at 5 * 100 / 11 = 45 %.
        QTest::newRow("block 5") << QByteArray("VerifyFailAtBlock=5") << 45 << int(engine::WriteStatusFailed)
                                 << qint64(5);
        QTest::newRow("block 0") << QByteArray("VerifyFailAtBlock=0") << 0 << int(engine::WriteStatusFailed)
                                 << qint64(0);
        QTest::newRow("the last block") << QByteArray("VerifyFailAtBlock=10") << 90 << int(engine::WriteStatusFailed)
                                        << qint64(10);
        QTest::newRow("past the image") << QByteArray("VerifyFailAtBlock=11") << 101
                                        << int(engine::WriteStatusCompleted) << qint64(-1);
    }

    void aVerifyFailureSetForTheRecorder()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, verifies);
        QFETCH(int, end);
        QFETCH(qint64, block);
        RecordingSink sink;
        // The keys are appended at the end and so fall in the Drive1 section, the recorder that
        // the job writes on.
        const auto e = makeEngine("[Drive0]\n[Drive1]\nWriteSeconds=0.05\nVerifySeconds=0.05\n" + keys + "\n");
        e->setEvents(&sink);
        const auto job = start(*e, 1, 1, true, false);
        QVERIFY(ended(sink, 1));
        QCOMPARE(simtest::statuses(sink.events()), expected(101, true, verifies, end));
        // A failed verify raises no error: the result tells.
        for (const Event& ev : sink.events())
            QVERIFY(!ev.isError);
        const WriteResult r = job->get_Result();
        QCOMPARE(r.verify,
                 end == engine::WriteStatusCompleted ? WriteResult::Verify::Passed : WriteResult::Verify::Failed);
        QCOMPARE(r.verifyFailedBlock, std::int64_t(block));
        QVERIFY(r.imageSha256.isEmpty()); // not asked for
        // The disc's digest is there only when the verify has read the disc to its end. It then
        // comes without being asked for, unlike the image's.
        QCOMPARE(r.discSha256.isEmpty(), end != engine::WriteStatusCompleted);
        // The disc was written either way.
        QCOMPARE(e->driveState(1).tracks, (std::vector<engine::sim::SimTrack>{{engine::sim::TrackKind::Written, 0}}));
    }

    void aTestWriteAndAJobWithoutVerifyDoNotVerify()
    {
        RecordingSink sink;
        // Failing at block 0 makes a verify after the test write show at once: the job would end
        // as Failed instead of Completed.
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0.05\nVerifyFailAtBlock=0\n[Drive1]\nWriteSeconds=0.05\n");
        e->setEvents(&sink);
        const auto test = start(*e, 0, 1, true, true, /*test*/ true);
        const auto plain = start(*e, 1, 2, false, false);
        QVERIFY(ended(sink, 1));
        QVERIFY(ended(sink, 2));
        // Both jobs run at the same time and their events can mix in the sink, so each sequence is
        // picked out by image id.
        QCOMPARE(simtest::statuses(sink.eventsOf(1)), expected(101, true, 0, engine::WriteStatusCompleted));
        QCOMPARE(simtest::statuses(sink.eventsOf(2)), expected(101, true, 0, engine::WriteStatusCompleted));
        QCOMPARE(test->get_Result().verify, WriteResult::Verify::NotRun);
        QCOMPARE(test->get_Result().bytesWritten, std::int64_t(0));
        QCOMPARE(test->get_Result().imageSha256, m_sha); // the image was read all the same
        QCOMPARE(plain->get_Result().verify, WriteResult::Verify::NotRun);
        QVERIFY(plain->get_Result().discSha256.isEmpty());
    }

    void aCancelDuringTheVerify()
    {
        RecordingSink sink;
        // The verify lasts a minute so that it is still running when CancelWrite is called.
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0.05\nVerifySeconds=60\n");
        e->setEvents(&sink);
        const auto job = start(*e, 0, 1, true, false);
        QVERIFY(sink.waitForStatus(1, engine::WriteStatusVerifying, 1));
        job->CancelWrite();
        QVERIFY(ended(sink, 1));
        QCOMPARE(simtest::statuses(sink.events()).back(), engine::WriteStatusCancelled);
        // A cancelled verify has reached no verdict, so it counts as not run rather than failed.
        // The track stays written, as the write was over before the cancel.
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::NotRun);
        QCOMPARE(e->driveState(0).tracks, (std::vector<engine::sim::SimTrack>{{engine::sim::TrackKind::Written, 0}}));

        // A cancel asked through the event works as well.
        RecordingSink sink2;
        // The cancel is set on progress 2, after the statuses for 0 and 1. That makes three
        // Verifying statuses, and Cancelled comes in place of progress 3.
        sink2.onStatus = [](const engine::WriteStatusArgs& a, engine::WordBool& cancel) {
            if (a.status == engine::WriteStatusVerifying && a.nImageProgress == 2)
                cancel = WordTrue;
        };
        const auto e2 = makeEngine("[Drive0]\nWriteSeconds=0.05\nVerifySeconds=0.5\n");
        e2->setEvents(&sink2);
        // The returned job is dropped here, and the write must still run to its end without the
        // caller holding it.
        start(*e2, 0, 1, true, false);
        QVERIFY(ended(sink2, 1));
        QCOMPARE(simtest::statuses(sink2.events()), expected(101, true, 3, engine::WriteStatusCancelled));
    }

    void theResultStaysUntilTheJobWritesAgain()
    {
        RecordingSink sink;
        // The second recorder's long write keeps the job busy while its result is read, so the
        // values checked are those from the start of a write.
        const auto e = makeEngine("[Drive0]\nWriteSeconds=0.05\nVerifySeconds=0.05\n[Drive1]\nWriteSeconds=60\n");
        e->setEvents(&sink);
        const auto job = start(*e, 0, 1, true, true);
        QVERIFY(ended(sink, 1));
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::Passed);
        job->put_ImageID(2);
        job->WriteImage(m_image, e->GetDevice(1));
        // The new write clears the old result as it starts, not when it ends.
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::NotRun);
        QVERIFY(job->get_Result().imageSha256.isEmpty());
        e->shutdown();
    }

    void theNewCallsAreLoggedAndCanThrow()
    {
        const auto e = makeEngine("[Drive0]\nWriteSeconds=60\n");
        auto job = e->CreateDataImage();
        // Drops the entries made so far, so that the exact comparison below sees the three job
        // calls alone.
        e->clearCallLog();
        job->put_Verify(WordTrue);
        job->put_ComputeImageDigest(WordFalse);
        job->get_Result();
        // The log names the job by its order of creation, as no image id was set. WordTrue is
        // logged as -1 and WordFalse as 0.
        QCOMPARE(e->callLog(),
                 (QStringList{QStringLiteral("Job1.put_Verify(-1)"), QStringLiteral("Job1.put_ComputeImageDigest(0)"),
                              QStringLiteral("Job1.get_Result")}));
        // Applies to a job that already exists: the same three calls went through just before.
        e->setJobThrows(
            1, {QStringLiteral("put_Verify"), QStringLiteral("put_ComputeImageDigest"), QStringLiteral("get_Result")});
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, job->put_Verify(WordTrue));
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, job->put_ComputeImageDigest(WordTrue));
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, job->get_Result());
    }

    void theNewKeysAreChecked_data()
    {
        // Each faulty key stands on the second line of its text, hence the 2 after the file name.
        // Only the start of the message is compared, so the wording after it is free to change.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("seconds") << QByteArray("[Drive0]\nVerifySeconds=soon\n")
                                 << QStringLiteral("sim.ini:2: VerifySeconds:");
        QTest::newRow("block") << QByteArray("[Drive0]\nVerifyFailAtBlock=-2\n")
                               << QStringLiteral("sim.ini:2: VerifyFailAtBlock:");
        QTest::newRow("job op on a drive") << QByteArray("[Drive0]\nThrow=put_Verify\n")
                                           << QStringLiteral("sim.ini:2: Throw: \"put_Verify\" is a job setting");
    }

    void theNewKeysAreChecked()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!engine::sim::parseSimConfig(text, QStringLiteral("sim.ini"), &why));
        QVERIFY2(why.startsWith(reason), qPrintable(why));
        // The same keys with valid values must parse, which shows that the refusals above come
        // from the values and not from unknown keys.
        QVERIFY(engine::sim::parseSimConfig("[Drive0]\nVerifySeconds=0.5\nVerifyFailAtBlock=7\n",
                                            QStringLiteral("sim.ini"), &why));
    }
};

QUORVEL_CORE_TEST_MAIN(TestSimVerify)
#include "test_sim_verify.moc"
