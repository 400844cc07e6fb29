// SPDX-License-Identifier: GPL-2.0-or-later
// Writes of the simulated engine: each runs on a thread of its own and reports its course
// through the event sink, never on the caller's thread.

#include "engine/FileIdentity.h"
#include "engine/Sha256.h"
#include "engine/sim/SimCore.h"
#include "engine/sim/SimHandles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace engine::sim {

namespace {

// Carries a write from request to final event. startWrite checks and claims the job and the
// recorder under m_mutex, then runWrite steps through the percentages on its own thread, going on
// to runVerify if asked. Both finish in endWrite, which frees job and recorder before reporting
// the last status. Cancelling sets a flag in the run that the thread looks at between steps.
// Events raised on request take a separate path, a queue emptied by one thread at a time. shutdown
// and close cancel what runs and wait for it.
constexpr qint64 BlockBytes = 2048;

// Rounds up to whole blocks: 2049 bytes give (2049 + 2047) / 2048 = 2. A path that is not a file
// gives 0, and a count too large for 32 bits is capped.
std::int32_t imageBlocks(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return 0;
    const qint64 blocks = (info.size() + BlockBytes - 1) / BlockBytes;
    return static_cast<std::int32_t>(std::min<qint64>(blocks, INT32_MAX));
}

// The file's SHA-256, or an empty text when it cannot be read whole.
QString fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Sha256 sha;
    // Read in pieces so that a disc-sized image is not held in memory whole.
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        sha.add(chunk.constData(), static_cast<std::size_t>(n));
    }
    return sha.finishHex();
}

} // namespace

// Everything one write needs, shared by the job and the write's thread. The settings are a copy
// taken at the start, so the thread can read them without the lock.
struct SimCore::WriteRun {
    int job = 0;
    int drive = 0;
    JobSettings settings;
    QString imagePath;
    qint64 imageBytes = 0;
    std::int32_t totalBlocks = 0;
    bool discFails = false;   // a blank-fail disc: the write fails whatever Outcome says
    bool cancelled = false;   // guarded by SimCore::m_mutex
    bool discWritten = false; // the write completed; a verify may follow
    WriteResult result;       // only the write's thread uses it until endWrite hands it to the job

    // The image's bytes written by `percent` of the write.
    void wrote(int percent) { result.bytesWritten = settings.testWrite ? 0 : imageBytes * percent / 100; }
};

void SimCore::startWrite(int job, const QString& imagePath, int drive)
{
    auto run = std::make_shared<WriteRun>();
    run->job = job;
    run->drive = drive;
    // The image is examined before the lock is taken, so slow file access does not hold up other
    // calls.
    run->totalBlocks = imageBlocks(imagePath);
    run->imagePath = imagePath;
    run->imageBytes = QFileInfo(imagePath).isFile() ? QFileInfo(imagePath).size() : 0;
    // The simulated write "opens" the image as it starts.
    if (const std::optional<FileIdentity> image = identityOfPath(QFile::encodeName(imagePath)))
        run->result.imageIdentity = image->text();

    std::lock_guard lock(m_mutex);
    if (m_closed || m_stopping > 0)
        throw EngineError(QStringLiteral("the simulated engine is shutting down"));
    JobState& state = jobLocked(job);
    if (state.run)
        throw EngineError(QStringLiteral("this job is already writing"));
    SimDriveState& d = stateLocked(drive);
    const QString& name = this->drive(drive).name;
    if (d.writing)
        throw EngineError(QStringLiteral("%1 is busy with another write").arg(name));
    if (!d.ready || d.trayOpen)
        throw EngineError(QStringLiteral("%1 is not ready").arg(name));
    if (d.mediaType == 0)
        throw EngineError(QStringLiteral("there is no disc in %1").arg(name));
    run->settings = state.settings;
    run->discFails = d.discFails;
    // Cleared after the checks above, so a start they refuse leaves the previous write's result
    // readable.
    state.result = WriteResult{};
    // Started under the lock, so that a shutdown cannot slip in between and miss it.
    m_threads.start([this, run] { runWrite(run); });
    // Setting this and the flag below after the thread has started works only because m_mutex is
    // still held: the thread needs it in its first waitCancelled, and so cannot reach endWrite
    // before both are set.
    state.run = run;
    d.writing = true;
}

void SimCore::cancelWrite(int job)
{
    std::lock_guard lock(m_mutex);
    const std::shared_ptr<WriteRun> run = jobLocked(job).run;
    if (!run)
        return;
    checkDriveThrow(run->drive, Op::CancelWrite);
    requestCancel(*run, false);
}

// The caller holds m_mutex. With force the drive's ignoreCancel is overruled; shutdown and close
// need that, since they wait for the write to end.
void SimCore::requestCancel(WriteRun& run, bool force)
{
    if (!force && drive(run.drive).ignoreCancel)
        return;
    run.cancelled = true;
    m_cancelled.notify_all();
}

WriteResult SimCore::jobResult(int job)
{
    std::lock_guard lock(m_mutex);
    return jobLocked(job).result;
}

// A write stops counting when endWrite frees its job, which is shortly before its final status
// event is delivered.
int SimCore::runningWrites() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const JobState& j : m_jobs)
        n += j.run ? 1 : 0;
    return n;
}

// Sleeps until due and returns false, or returns true as soon as the write is cancelled. The flag
// is tested before any sleeping, so passing the present time makes this a plain poll. The caller
// must not hold m_mutex.
bool SimCore::waitCancelled(WriteRun& run, std::chrono::steady_clock::time_point due)
{
    std::unique_lock lock(m_mutex);
    return m_cancelled.wait_until(lock, due, [&] { return run.cancelled; });
}

bool SimCore::raiseStatus(const WriteRun& run, std::int32_t status, int progress)
{
    WriteStatusArgs args;
    args.lImageID = run.settings.imageId;
    args.nImageProgress = static_cast<std::int16_t>(progress);
    args.lImageTotalBlocks = run.totalBlocks;
    // Multiplied in 64 bits because blocks times 100 can exceed 32: 30,000,000 blocks at 100
    // percent make 3,000,000,000 on the way.
    args.lImageBlocksWritten = static_cast<std::int32_t>(static_cast<qint64>(run.totalBlocks) * progress / 100);
    args.nCurrentTrack = 1;
    args.nTrackCount = 1;
    args.nTrackProgress = args.nImageProgress;
    args.lTrackBlocksWritten = args.lImageBlocksWritten;
    args.lTrackTotalBlocks = args.lImageTotalBlocks;
    args.status = status;
    WordBool cancel = WordFalse;
    // m_mutex is not held during the callback, so a sink may call back into methods that take it.
    // What the sink leaves in cancel becomes the return value.
    m_gate.call([&](IEngineEvents& sink) { sink.OnWriteStatus(args, cancel); });
    return fromWordBool(cancel);
}

void SimCore::runWrite(const std::shared_ptr<WriteRun>& run)
{
    using Clock = std::chrono::steady_clock;
    const DriveConfig& cfg = drive(run->drive);
    const WriteOutcome outcome = run->discFails ? WriteOutcome::Fail : cfg.outcome;
    const auto start = Clock::now();
    // The time for one percent. Each step is due at start plus a multiple of this, so time spent
    // in callbacks does not add up: with 20 seconds, 50 percent is due 10 seconds after the start.
    const std::chrono::duration<double> step(cfg.writeSeconds / 100.0);
    int reported = 0;
    for (int progress = 0; progress <= 100; ++progress) {
        // Set back to the last reported percentage, so that a cancel during the wait records only
        // that much.
        run->wrote(reported);
        if (waitCancelled(*run, start + std::chrono::duration_cast<Clock::duration>(step * progress)))
            return endWrite(run, WriteStatusCancelled, reported);
        // Tested before the status is raised: a write failing at 30 last reports 29 as writing,
        // then sends the error event, then the failed status with 30.
        if (outcome == WriteOutcome::Fail && progress == cfg.failAtPercent) {
            run->wrote(progress);
            const auto error = makeError(cfg.errorType, cfg.error, cfg.innerError, run->drive);
            m_gate.call([&](IEngineEvents& sink) { sink.OnWriteError(run->settings.imageId, error); });
            return endWrite(run, WriteStatusFailed, progress);
        }
        // The request only sets the flag; the write ends at the next waitCancelled, unless the
        // drive ignores cancelling.
        if (raiseStatus(*run, WriteStatusWriting, progress)) {
            std::lock_guard lock(m_mutex);
            requestCancel(*run, false);
        }
        reported = progress;
    }
    // The whole image went to the recorder: its digest is known.
    run->wrote(100);
    if (run->settings.computeDigest)
        run->result.imageSha256 = fileSha256(run->imagePath);
    // Such a write reports progress up to 100 and then stays running with no further event until
    // it is cancelled.
    if (outcome == WriteOutcome::Silent) {
        std::unique_lock lock(m_mutex);
        m_cancelled.wait(lock, [&] { return run->cancelled; });
        lock.unlock();
        return endWrite(run, WriteStatusCancelled, reported);
    }
    if (waitCancelled(*run, Clock::now()))
        return endWrite(run, WriteStatusCancelled, reported);
    raiseStatus(*run, WriteStatusClosingTrack, 100);
    // From here on endWrite marks the disc as written even if the verify fails or is cancelled,
    // provided this is no test write.
    run->discWritten = true;
    if (run->settings.verify && !run->settings.testWrite)
        return (void)runVerify(run);
    endWrite(run, WriteStatusCompleted, 100);
}

std::int32_t SimCore::runVerify(const std::shared_ptr<WriteRun>& run)
{
    using Clock = std::chrono::steady_clock;
    const DriveConfig& cfg = drive(run->drive);
    // A negative verifySeconds means half the write time, so a 20 second write is verified in 10.
    const double seconds = cfg.verifySeconds >= 0 ? cfg.verifySeconds : cfg.writeSeconds / 2;
    const std::chrono::duration<double> step(seconds / 100.0);
    const std::int64_t blocks = std::max<std::int64_t>(run->totalBlocks, 0);
    // A failing block beyond the image has no effect. Block 500 of 2000 gives a failPercent of 25;
    // without a failure it is 101, which the loop does not reach.
    const bool fails = cfg.verifyFailAtBlock >= 0 && cfg.verifyFailAtBlock < blocks;
    // The verify stops where its progress reaches the failing block.
    const int failPercent =
        fails ? static_cast<int>(cfg.verifyFailAtBlock * 100 / std::max<std::int64_t>(blocks, 1)) : 101;
    const auto start = Clock::now();
    int reported = 0;
    for (int progress = 0; progress <= 100; ++progress) {
        if (waitCancelled(*run, start + std::chrono::duration_cast<Clock::duration>(step * progress))) {
            endWrite(run, WriteStatusCancelled, reported);
            return WriteStatusCancelled;
        }
        if (progress == failPercent) {
            run->result.verify = WriteResult::Verify::Failed;
            run->result.verifyFailedBlock = cfg.verifyFailAtBlock;
            endWrite(run, WriteStatusFailed, progress);
            return WriteStatusFailed;
        }
        if (raiseStatus(*run, WriteStatusVerifying, progress)) {
            std::lock_guard lock(m_mutex);
            requestCancel(*run, false);
        }
        reported = progress;
    }
    if (waitCancelled(*run, Clock::now())) {
        endWrite(run, WriteStatusCancelled, reported);
        return WriteStatusCancelled;
    }
    run->result.verify = WriteResult::Verify::Passed;
    // The simulated disc has no contents of its own, so the image's digest stands for it. The file
    // is hashed here if no digest was stored during the write.
    run->result.discSha256 = run->result.imageSha256.isEmpty() ? fileSha256(run->imagePath) : run->result.imageSha256;
    endWrite(run, WriteStatusCompleted, 100);
    return WriteStatusCompleted;
}

void SimCore::endWrite(const std::shared_ptr<WriteRun>& run, std::int32_t status, int progress)
{
    {
        // The job and the recorder are free before the end is reported, so that whoever reacts
        // to the end can start the next write at once.
        std::lock_guard lock(m_mutex);
        SimDriveState& d = stateLocked(run->drive);
        // A blank-fail disc that a real write failed on is spoilt: no longer blank.
        const bool spoilt = run->discFails && status == WriteStatusFailed;
        // A test write leaves the disc as it was, even when it fails on a blank-fail disc.
        if ((status == WriteStatusCompleted || run->discWritten || spoilt) && !run->settings.testWrite) {
            d.trackCount = 1;
            d.tracks = {SimTrack{TrackKind::Written, 0}};
            d.discFails = false;
        }
        d.writing = false;
        // On a recorder with scheduled discs, the next one now waits until this one has been taken
        // out.
        d.discStaysIn = !drive(run->drive).discs.empty();
        m_scheduleChanged.notify_all(); // a disc that waited for the write may go in now
        JobState& job = jobLocked(run->job);
        if (job.run == run) {
            job.run.reset();
            job.result = run->result;
        }
    }
    // Sent after the lock is released and the result stored, so a sink can read get_Result here. A
    // cancel answer is ignored because the write is over.
    raiseStatus(*run, status, progress);
}

std::shared_ptr<IWriteErrorX> SimCore::makeError(std::int32_t errorType, const QString& description,
                                                 const std::optional<QString>& inner, int drive)
{
    std::shared_ptr<INestedErrorX> nested;
    if (inner)
        nested = std::make_shared<SimNestedError>(shared_from_this(), drive, *inner);
    return std::make_shared<SimWriteError>(shared_from_this(), drive, errorType, description, std::move(nested));
}

void SimCore::injectStatus(const WriteStatusArgs& args)
{
    // The arguments are captured by value because the event runs later on another thread. The
    // sink's cancel answer is dropped, as no write belongs to this event.
    inject([this, args] {
        WordBool cancel = WordFalse;
        m_gate.call([&](IEngineEvents& sink) { sink.OnWriteStatus(args, cancel); });
    });
}

void SimCore::injectError(std::int32_t imageId, std::shared_ptr<IWriteErrorX> error)
{
    inject([this, imageId, error] { m_gate.call([&](IEngineEvents& sink) { sink.OnWriteError(imageId, error); }); });
}

// Events are delivered in the order they were queued, because at most one draining thread exists
// at a time. After close they are dropped without an error.
void SimCore::inject(std::function<void()> event)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_injected.push_back(std::move(event));
    if (m_draining)
        return;
    m_threads.start([this] { drainInjected(); });
    m_draining = true;
}

void SimCore::drainInjected()
{
    for (;;) {
        std::function<void()> event;
        {
            std::lock_guard lock(m_mutex);
            // Finding the queue empty and clearing m_draining happen under one lock. An event
            // queued at that moment is therefore either seen by this loop or starts a new thread.
            if (m_injected.empty()) {
                m_draining = false;
                return;
            }
            event = std::move(m_injected.front());
            m_injected.pop_front();
        }
        event();
    }
}

void SimCore::cancelAllLocked()
{
    for (JobState& j : m_jobs)
        if (j.run)
            requestCancel(*j.run, true);
}

void SimCore::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        // A counter, so that overlapping shutdowns keep startWrite refusing until the last one is
        // through. Afterwards writes are accepted again, unless the engine was closed.
        ++m_stopping;
        cancelAllLocked();
    }
    // Waits without m_mutex, which the write threads need in order to end.
    m_threads.waitIdle();
    std::lock_guard lock(m_mutex);
    --m_stopping;
}

void SimCore::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        // Set before cancelling and under the same lock, so no write or injected event can start
        // behind it. Unlike shutdown this is final, and a second call returns at once.
        m_closed = true;
        cancelAllLocked();
    }
    stopSchedule();
    m_threads.joinAll();
}

} // namespace engine::sim
