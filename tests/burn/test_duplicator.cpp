// SPDX-License-Identifier: GPL-2.0-or-later
// Making copies without a window: the duplicator drives the burn control on the simulated engine,
// whose operator puts discs into the recorders on a schedule.

#include "TestRegistry.h"
#include "ForwardingEngine.h"

#include "burn/BurnControl.h"
#include "burn/Duplicator.h"
#include "engine/MediaWatch.h"
#include "engine/sim/SimEngine.h"
#include "i18n/HeldTexts.h"
#include "platform/UiChannel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <map>
#include <optional>

namespace {

// A job that counts its writes, and hands every call on to the engine's own.
class CountingJob : public testsupport::ForwardingJob {
public:
    using ForwardingJob::ForwardingJob;
    std::atomic<int> writes{0};
    engine::WordBool WriteImage(const QString& path, const std::shared_ptr<engine::IDeviceX>& device) override
    {
        ++writes;
        return ForwardingJob::WriteImage(path, device);
    }
};
using CountingEngine = testsupport::ForwardingEngine<CountingJob>; // jobs[k - 1] is slot k's

// One run: the simulated engine with these recorder sections, a control and a duplicator on it.
struct Run {
    platform::UiChannel channel;
    QTemporaryDir dir;
    QString image;
    std::unique_ptr<engine::SimEngine> sim;
    std::optional<CountingEngine> engine;
    std::optional<burn::BurnControl> control;
    std::optional<burn::Duplicator> duplicator;
    bool finished = false;

    bool start(const QByteArray& drives, int copies, int recorders)
    {
        image = dir.filePath(QStringLiteral("image.iso"));
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(2048 * 64))
            return false;
        QString reason;
        sim = engine::createSimEngineFromText(drives, &reason);
        if (!sim) {
            qWarning() << reason;
            return false;
        }
        sim->ScanDevices(engine::WordTrue);
        engine.emplace(*sim);
        control.emplace(*engine);
        control->createJobs();
        duplicator.emplace(*control, *engine);
        duplicator->onFinished = [this] { finished = true; };
        std::vector<burn::BurnTarget> targets;
        for (int n = 0; n < recorders; ++n)
            targets.push_back({sim->GetDevice(static_cast<std::int16_t>(n)), static_cast<std::int16_t>(n),
                               QStringLiteral("Recorder %1").arg(n), QString(), QString()});
        burn::WriteSettings settings;
        return duplicator->start(image, 2048 * 64, settings, targets, i18n::lookUpHeldTexts(), copies);
    }

    int outcomes(burn::Outcome outcome) const
    {
        int n = 0;
        for (const burn::DiscRecord& r : control->session().records())
            n += r.outcome == outcome ? 1 : 0;
        return n;
    }

    ~Run()
    {
        duplicator.reset();
        control.reset();
        engine.reset();
        sim.reset();
        channel.drain();
    }
};

// The operator swaps a disc only once the recorder has ejected it: a disc cannot be swapped
// between its check and its write however slow the machine, and the counts are exact.
QByteArray drive(int n, const QByteArray& discs, const QByteArray& extra = {})
{
    return "[Drive" + QByteArray::number(n) + "]\nMediaType=0\nWriteSeconds=0.1\nVerifySeconds=0.05\nDiscs=" + discs +
        "\nDiscInterval=0.05\nDiscsAfterEject=1\n" + extra;
}

} // namespace

class TestDuplicator : public QObject {
    Q_OBJECT

private slots:
    // Twenty copies on four recorders: one disc fails, one written disc is put in by mistake and
    // comes out untouched; every disc is in the record and the run ends at twenty.
    void twentyCopiesOnFourRecorders()
    {
        Run run;
        // Two recorders get more blank discs than their share: the count, not the discs, ends it.
        // The others cannot make twenty between them however slow the third is (6 + 5 + 6 + its
        // first disc): it always gets to its written disc.
        QVERIFY(run.start(drive(0, "blank*6") + drive(1, "blank*2, blank-fail, blank*3") +
                              drive(2, "blank, written, blank*4") + drive(3, "blank*6"),
                          20, 4));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 60000);
        const burn::CopyCounts counts = run.duplicator->counts();
        QCOMPARE(counts.done, 20);
        QCOMPARE(counts.failed, 1);
        QCOMPARE(counts.ejected, 1);
        QCOMPARE(counts.toGo, 0);
        QCOMPARE(run.control->session().records().size(), std::size_t(22));
        QCOMPARE(run.outcomes(burn::Outcome::Completed), 20);
        QCOMPARE(run.outcomes(burn::Outcome::Failed), 1);
        QCOMPARE(run.outcomes(burn::Outcome::Refused), 1);
        // Twenty copies and the failed disc; the written disc was never written to.
        int writes = 0;
        for (const auto& job : run.engine->jobs)
            writes += job->writes.load();
        QCOMPARE(writes, 21);
        QDateTime ejected;
        QDateTime lastCopyAfter; // the last copy of the recorder that ejected the written disc
        for (const burn::DiscRecord& r : run.control->session().records()) {
            QVERIFY(r.ended.isValid());
            if (r.outcome == burn::Outcome::Completed)
                QCOMPARE(r.verify, burn::VerifyResult::Passed);
            if (r.outcome == burn::Outcome::Refused) {
                QCOMPARE(r.driveName, QStringLiteral("Recorder 2"));
                QCOMPARE(r.outcomeText, QStringLiteral("The disc is not empty. The disc was ejected untouched."));
                ejected = r.ended;
            }
            if (r.outcome == burn::Outcome::Completed && r.driveName == QStringLiteral("Recorder 2"))
                lastCopyAfter = r.ended;
        }
        // Out it came, and the next blank disc could go in.
        QVERIFY(ejected.isValid() && lastCopyAfter > ejected);
        QVERIFY(!run.duplicator->running());
        QVERIFY(!run.control->busy());
    }

    // A disc the image cannot go on (a written one, or a blank one with ten free blocks) comes
    // out untouched with its reason, and the next disc is written: the run still makes its count.
    // Left in, the disc would hold its recorder for good: the deadline, not a hang, says so.
    void aDiscThatCannotTakeTheImageComesOutUntouched_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("reason");
        QTest::newRow("written") << QByteArray("written") << QStringLiteral("The disc is not empty.");
        QTest::newRow("too small") << QByteArray("blank 10")
                                   << QStringLiteral("There is not enough space on the disc.");
    }
    void aDiscThatCannotTakeTheImageComesOutUntouched()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, reason);
        Run run;
        QVERIFY(run.start(drive(0, first + ", blank*3"), 3, 1));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 30000);
        const burn::CopyCounts counts = run.duplicator->counts();
        QCOMPARE(counts.done, 3);
        QCOMPARE(counts.ejected, 1);
        QCOMPARE(counts.failed, 0);
        QCOMPARE(run.engine->jobs[0]->writes.load(), 3);
        const std::vector<burn::DiscRecord> records = run.control->session().records();
        QCOMPARE(records.size(), std::size_t(4));
        QCOMPARE(records.front().outcome, burn::Outcome::Refused);
        QCOMPARE(records.front().outcomeText, reason + QStringLiteral(" The disc was ejected untouched."));
        for (std::size_t i = 1; i < records.size(); ++i)
            QCOMPARE(records[i].outcome, burn::Outcome::Completed);
    }

    // A run that goes on until stopped: the first Stop lets the writes under way end and starts
    // no more, though discs keep coming; a second Stop cancels the writes.
    void stopAndDoubleStop_data()
    {
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("failed");
        QTest::newRow("stop") << 1 << 2 << 0;
        QTest::newRow("double stop") << 2 << 0 << 2;
    }
    void stopAndDoubleStop()
    {
        QFETCH(int, stops);
        QFETCH(int, done);
        QFETCH(int, failed);
        Run run;
        const QByteArray slow = "WriteSeconds=3\n";
        QVERIFY(run.start("[Drive0]\nMediaType=0\nDiscs=blank*4\nDiscInterval=0.05\n" + slow +
                              "[Drive1]\nMediaType=0\nDiscs=blank*4\nDiscInterval=0.05\n" + slow,
                          0, 2));
        QTRY_VERIFY_WITH_TIMEOUT(run.control->session().phase(1) == burn::Phase::Writing &&
                                     run.control->session().phase(2) == burn::Phase::Writing,
                                 20000);
        for (int i = 0; i < stops; ++i)
            run.duplicator->stop();
        QVERIFY(run.duplicator->stopping());
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 30000);
        const burn::CopyCounts counts = run.duplicator->counts();
        QCOMPARE(counts.done, done);
        QCOMPARE(counts.failed, failed);
        QCOMPARE(counts.toGo, -1);
        QCOMPARE(run.engine->jobs[0]->writes.load() + run.engine->jobs[1]->writes.load(), 2);
        // Discs still come after the end; nothing starts on them.
        QTest::qWait(300);
        QVERIFY(!run.control->busy());
        QCOMPARE(run.engine->jobs[0]->writes.load() + run.engine->jobs[1]->writes.load(), 2);
    }
};

QUORVEL_GUILESS_TEST_MAIN(TestDuplicator)
#include "test_duplicator.moc"
