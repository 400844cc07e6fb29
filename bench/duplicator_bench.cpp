// SPDX-License-Identifier: GPL-2.0-or-later
// Make copies on eight simulated recorders for many copies: how long a disc that arrives waits for
// its write to start, what the process costs while the recorders wait for discs, and whether its
// memory stays flat. Run by hand (see README.md).
//
//   duplicator_bench [--copies N] [--interval S] [--write-seconds W] [--idle-seconds I]

#include "ForwardingEngine.h"
#include "Stats.h"

#include "burn/BurnControl.h"
#include "burn/Duplicator.h"
#include "engine/MediaWatch.h"
#include "engine/sim/SimEngine.h"
#include "i18n/HeldTexts.h"
#include "platform/UiChannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Adds user and system time of the whole process, all its threads together but no child processes.
// The value counts from process start, so callers take it twice and use the difference.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The second field of statm is the resident set in pages, turned into KiB by the page size: with
// 4096-byte pages, 2500 pages give 10000. Returns -1 when the file cannot be opened or has fewer
// than two fields.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// What happened when, per recorder: the engine's media-change calls (a disc arriving) and the
// starts of the writes, taken where the engine is called.
struct Timeline {
    // Held around every access to the two fields below, main's final copy of the samples included.
    std::mutex mutex;
    // Indexed by device index. An entry is empty until a media change is reported and again once a
    // write has used it up; a further change before the write overwrites the earlier time.
    std::array<std::optional<Clock::time_point>, 8> lastChange;
    std::vector<double> arrivalToStartMs;
};

// Closes the interval that TimedEngine opens: the start of a write looks up the last media change
// of its recorder and records the milliseconds between them.
class TimedJob : public testsupport::ForwardingJob {
public:
    TimedJob(std::shared_ptr<engine::IDataImageX> inner, Timeline& timeline)
        : ForwardingJob(std::move(inner)), m_timeline(timeline)
    {
    }
    engine::WordBool WriteImage(const QString& path, const std::shared_ptr<engine::IDeviceX>& device) override
    {
        // Read before the lock and before the call is forwarded, so neither waiting for the mutex
        // nor the engine's own work counts as latency.
        const auto now = Clock::now();
        // A negative index turns into a huge unsigned value here, so the single bounds check below
        // rejects it too.
        const auto index = static_cast<std::size_t>(device->get_DeviceIndex());
        {
            std::lock_guard lock(m_timeline.mutex);
            if (index < m_timeline.lastChange.size() && m_timeline.lastChange[index]) {
                m_timeline.arrivalToStartMs.push_back(
                    std::chrono::duration<double, std::milli>(now - *m_timeline.lastChange[index]).count());
                // Each change is matched with at most one start. A second write with no media
                // change in between adds no sample.
                m_timeline.lastChange[index].reset();
            }
        }
        return ForwardingJob::WriteImage(path, device);
    }

private:
    Timeline& m_timeline;
};

// Stands between the burn code and the simulated engine. The factory given to the base wraps a job
// in a TimedJob on the same timeline, and the watch callback is wrapped to note when a change is
// reported. The timeline is held by reference and must outlive both.
class TimedEngine : public testsupport::ForwardingEngine<TimedJob> {
public:
    TimedEngine(engine::IDVDEngineX& inner, Timeline& timeline)
        : ForwardingEngine(inner,
                           [&timeline](std::shared_ptr<engine::IDataImageX> job) {
                               return std::make_shared<TimedJob>(std::move(job), timeline);
                           }),
          m_timeline(timeline)
    {
    }
    std::unique_ptr<engine::IMediaWatchX> WatchMedia(const std::vector<std::int16_t>& indexes,
                                                     std::function<void(std::int16_t)> changed) override
    {
        // The wrapper captures this, so the watch it is given to must not call back after the
        // engine is gone.
        return ForwardingEngine::WatchMedia(indexes, [this, changed = std::move(changed)](std::int16_t index) {
            {
                // The inner scope releases the mutex before changed runs. It is not recursive, so
                // a callback that led straight to WriteImage on the same thread would otherwise
                // block on it.
                std::lock_guard lock(m_timeline.mutex);
                if (index >= 0 && static_cast<std::size_t>(index) < m_timeline.lastChange.size())
                    m_timeline.lastChange[static_cast<std::size_t>(index)] = Clock::now();
            }
            // Called after the time is stored, so the latency includes all the work the callback
            // sets off up to the write.
            changed(index);
        });
    }

private:
    Timeline& m_timeline;
};

// Returns the word after name as a number, or fallback when name is absent or is the last word.
// Text that is not a number gives 0, not the fallback.
double argument(const QStringList& args, const QString& name, double fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toDouble() : fallback;
}

// One run of the duplicator on eight simulated recorders described by drives.
struct Rig {
    // Declared before the engines that refer to it, so it is destroyed after them.
    Timeline timeline;
    std::unique_ptr<engine::SimEngine> sim;
    std::optional<TimedEngine> timed;
    std::optional<burn::BurnControl> control;
    std::optional<burn::Duplicator> duplicator;
    std::vector<burn::BurnTarget> targets;

    // Builds the chain from the bottom up, as each part takes a reference to the one before.
    // Returns false, with the reason on stderr, when the drive description yields no engine.
    bool setUp(const QByteArray& drives, int recorders)
    {
        QString reason;
        sim = engine::createSimEngineFromText(drives, &reason);
        if (!sim) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            return false;
        }
        sim->ScanDevices(engine::WordTrue);
        timed.emplace(*sim, timeline);
        // The control and the duplicator get the timing wrapper, not sim itself; otherwise no
        // arrival or start would reach the timeline.
        control.emplace(*timed);
        control->createJobs();
        duplicator.emplace(*control, *timed);
        for (int n = 0; n < recorders; ++n)
            targets.push_back({sim->GetDevice(static_cast<std::int16_t>(n)), static_cast<std::int16_t>(n),
                               QStringLiteral("Recorder %1").arg(n), QString(), QString()});
        return true;
    }
    ~Rig()
    {
        // This body runs before any member is destroyed, so the duplicator goes first, then the
        // control it refers to, while the targets and both engines still exist.
        duplicator.reset();
        control.reset();
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    platform::UiChannel channel;
    const QStringList args = app.arguments();
    const int copies = static_cast<int>(argument(args, QStringLiteral("--copies"), 1000));
    const double interval = argument(args, QStringLiteral("--interval"), 2.0);
    const double writeSeconds = argument(args, QStringLiteral("--write-seconds"), 0.5);
    const double idleSeconds = argument(args, QStringLiteral("--idle-seconds"), 10.0);
    constexpr int Recorders = 8;
    // Rounded up so that the discs suffice for all copies: 1000 copies need 125 per recorder, 1001
    // need 126.
    const int perRecorder = (copies + Recorders - 1) / Recorders;

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.iso"));
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(2048 * 64))
            return 1;
    }
    const i18n::THeldTexts texts = i18n::lookUpHeldTexts();

    // Idle: eight recorders without a disc, the run waiting for the first.
    double idleShare = 0;
    {
        QByteArray drives;
        for (int n = 0; n < Recorders; ++n)
            drives += "[Drive" + QByteArray::number(n) + "]\nMediaType=0\n";
        // Lives only in this block, so its recorders and duplicator are gone before the measured
        // run is set up.
        Rig idle;
        if (!idle.setUp(drives, Recorders) ||
            !idle.duplicator->start(image, 2048 * 64, burn::WriteSettings{}, idle.targets, texts, copies))
            return 1;
        // The first look at every recorder is over after a moment; the wait is what is measured.
        QTimer::singleShot(1000, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        const double cpuBefore = cpuSeconds();
        const auto before = Clock::now();
        QTimer::singleShot(static_cast<int>(idleSeconds * 1000), [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        // Divides by the time that really passed, not the time asked for, since the timer may fire
        // late. 0.02 s of CPU in 10 s gives 0.002, printed as 0.200 %.
        idleShare = (cpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - before).count();
        idle.duplicator->stop();
    }

    // The run: a blank disc every interval seconds per recorder, once the last one is out.
    QByteArray drives;
    for (int n = 0; n < Recorders; ++n)
        drives += "[Drive" + QByteArray::number(n) +
            "]\nMediaType=0\nWriteSeconds=" + QByteArray::number(writeSeconds) +
            "\nVerifySeconds=" + QByteArray::number(writeSeconds / 4) + "\nDiscs=blank*" +
            QByteArray::number(perRecorder) + "\nDiscInterval=" + QByteArray::number(interval) + "\n";
    Rig run;
    if (!run.setUp(drives, Recorders))
        return 1;
    std::vector<long> memory;
    int lastDone = 0;
    // Both callbacks are set before start, so that no count or end reported early is missed.
    run.duplicator->onFinished = [] { QCoreApplication::quit(); };
    run.duplicator->onCounts = [&] {
        // The simulated engine logs every call for its tests; that log is not the program's.
        run.sim->clearCallLog();
        const int done = run.duplicator->counts().done;
        // Integer division shows when a hundred is crossed: going from 99 to 100 changes 0 to 1
        // and takes a sample, going from 100 to 101 does not.
        if (done / 100 != lastDone / 100)
            memory.push_back(residentKiB());
        lastDone = done;
    };
    const double cpuAtStart = cpuSeconds();
    const auto start = Clock::now();
    if (!run.duplicator->start(image, 2048 * 64, burn::WriteSettings{}, run.targets, texts, copies))
        return 1;
    // The first entry is the baseline that the later samples are compared with.
    memory.push_back(residentKiB());
    QCoreApplication::exec();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuAtStart;
    const burn::CopyCounts counts = run.duplicator->counts();
    std::vector<double> latencies;
    {
        std::lock_guard lock(run.timeline.mutex);
        latencies = run.timeline.arrivalToStartMs;
    }
    const bench::Summary latency = bench::summarize(latencies);
    std::printf("%d copies done, %d failed, in %.0f s on %d recorders (a disc every %.1f s each, once the last is out; "
                "writes of %.2f s)\n",
                counts.done, counts.failed, wall, Recorders, interval, writeSeconds);
    std::printf("disc arrived -> write started: median %.2f ms, p99 %.2f ms, worst %.2f ms (%zu starts)\n", latency.p50,
                latency.p99, latency.max, latency.count);
    std::printf("CPU while every recorder waits for a disc: %.3f %% of one core (%.0f s)\n", idleShare * 100,
                idleSeconds);
    std::printf("CPU over the whole run: %.2f %% of one core\n", cpu / wall * 100);
    std::printf("resident memory (KiB) at the start and every 100 copies:");
    for (const long kib : memory)
        std::printf(" %ld", kib);
    std::printf("\n");
    // Success means that exactly the requested number of copies was done, so scripts can rely on
    // the exit status.
    return counts.done == copies ? 0 : 1;
}
