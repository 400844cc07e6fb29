// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The state of one simulated engine, shared by the engine object and every handle it gave out
// (recorders, jobs, media and error objects may outlive the engine). Every method is safe to
// call from any thread; one mutex guards the changing state, the file's settings never change.

#include "engine/Engine.h"
#include "engine/sim/EventGate.h"
#include "engine/sim/SimConfig.h"
#include "engine/sim/SimThreads.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace engine::sim {

struct JobSettings {
    bool testWrite = false;
    bool finalize = false;
    bool bufferUnderrunProtection = false;
    std::int32_t imageId = 0;
    std::int32_t writeMode = 0;
    bool verify = false;
    bool computeDigest = false;
};

struct MediaSnapshot {
    std::int32_t mediaType = 0;
    std::int16_t trackCount = 0;
};

class SimCore : public std::enable_shared_from_this<SimCore> {
public:
    explicit SimCore(SimConfig config);
    ~SimCore();
    SimCore(const SimCore&) = delete;
    SimCore& operator=(const SimCore&) = delete;

    const DriveConfig& drive(int n) const { return m_config.drives[static_cast<std::size_t>(n)]; }
    int driveCount() const { return static_cast<int>(m_config.drives.size()); }

    // The call log: one short entry per engine call, in the order the calls arrived; only the
    // newest entries are kept once it reaches CallLogLimit.
    static constexpr qsizetype CallLogLimit = 100000;
    void log(const QString& entry);
    QStringList callLog() const;
    void clearCallLog();

    // Runs on the calling thread after each logged call, before the call takes effect.
    void setCallHook(std::function<void(const QString&)> hook);

    // Throw EngineError when the operation is set to fail: first by the simulation file, later
    // as a test sets it. A drive below 0 stands for no recorder (never throws).
    void checkEngineThrow(Op op) const;
    void checkDriveThrow(int drive, Op op) const;
    void checkJobThrow(int job, Op op) const;
    void setEngineThrows(OpSet ops);
    void setDriveThrows(int drive, OpSet ops);
    void setJobThrows(int job, OpSet ops);

    void scan(bool all);
    int listedCount() const;

    SimDriveState driveState(int drive) const;
    void changeDrive(int drive, const std::function<void(SimDriveState&)>& change);
    bool isReady(int drive) const;
    MediaSnapshot media(int drive) const;
    // Nothing when the track does not exist, the tray is open or the track is unreadable.
    std::optional<SimTrack> track(int drive, int number) const;
    // Moves the tray and tells the recorder's watchers. With a Discs schedule, opening takes the
    // disc out.
    void setTrayOpen(int drive, bool open);
    void setReserved(int drive, bool reserved);

    // ---- discs put in on schedule, and their watchers (SimMedia.cpp)
    struct MediaWatcher;
    // Starts watching the recorders (engine indexes, checked by the caller) and their Discs
    // schedules, if not yet started.
    std::shared_ptr<MediaWatcher> watchMedia(const std::vector<std::int16_t>& drives,
                                             std::function<void(std::int16_t)> changed);
    // After it returns, the watcher's callback is not under way (unless on this very thread) and
    // never starts again.
    void unwatchMedia(const std::shared_ptr<MediaWatcher>& watcher);
    // The disc in the recorder may have changed: its watchers hear of it from the engine's thread.
    void mediaChanged(int drive);

    int createJob(); // numbered from 1
    void changeJob(int job, const std::function<void(JobSettings&)>& change);
    void startWrite(int job, const QString& imagePath, int drive);
    void cancelWrite(int job);
    int runningWrites() const;
    // What the job's last write found out (emptied when it starts, complete before its end
    // status is raised).
    WriteResult jobResult(int job);

    void setSink(IEngineEvents* sink) { m_gate.set(sink); }
    // Deliver an event from the engine's own thread, in the order asked for.
    void injectStatus(const WriteStatusArgs& args);
    void injectError(std::int32_t imageId, std::shared_ptr<IWriteErrorX> error);
    // drive: the recorder whose write reports the error (its throw set applies), or -1.
    std::shared_ptr<IWriteErrorX> makeError(std::int32_t errorType, const QString& description,
                                            const std::optional<QString>& inner, int drive = -1);

    // Cancels every write and waits until the engine's threads are idle; the engine stays usable.
    void shutdown();
    // Like shutdown, then joins every thread; no write starts afterwards.
    void close();

private:
    struct WriteRun;
    struct JobState {
        JobSettings settings;
        std::shared_ptr<WriteRun> run;
        WriteResult result;
    };

    void runWrite(const std::shared_ptr<WriteRun>& run);
    bool waitCancelled(WriteRun& run, std::chrono::steady_clock::time_point due);
    void requestCancel(WriteRun& run, bool force);
    bool raiseStatus(const WriteRun& run, std::int32_t status, int progress);
    void endWrite(const std::shared_ptr<WriteRun>& run, std::int32_t status, int progress);
    // The verify of a completed write; returns the end status.
    std::int32_t runVerify(const std::shared_ptr<WriteRun>& run);
    void inject(std::function<void()> event);
    void drainInjected();
    void cancelAllLocked();
    void mediaChangedLocked(int drive);
    void putInNextDiscLocked(int drive);
    void scheduleLoop();
    void stopSchedule();
    SimDriveState& stateLocked(int drive);
    const SimDriveState& stateLocked(int drive) const;
    JobState& jobLocked(int job);

    const SimConfig m_config;
    EventGate m_gate;

    mutable std::mutex m_logMutex;
    QStringList m_log;
    std::shared_ptr<const std::function<void(const QString&)>> m_callHook;

    // Its own lock: the checks run with m_mutex held as well.
    mutable std::mutex m_throwMutex;
    OpSet m_engineThrows;
    std::vector<OpSet> m_driveThrows;
    std::map<int, OpSet> m_jobThrows;

    mutable std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_listAll = true;
    std::vector<SimDriveState> m_drives;
    std::deque<JobState> m_jobs; // m_jobs[n - 1] is job n
    std::deque<std::function<void()>> m_injected;
    bool m_draining = false;
    int m_stopping = 0;
    bool m_closed = false;

    // Discs and watchers, guarded by m_mutex.
    std::vector<std::shared_ptr<MediaWatcher>> m_watchers;
    std::vector<int> m_changedDrives;                                                // not yet told to the watchers
    std::vector<std::optional<std::chrono::steady_clock::time_point>> m_nextDiscDue; // per drive
    std::condition_variable m_scheduleChanged;
    bool m_scheduleStop = false;
    std::thread m_scheduleThread; // started by the first watch, joined by close()

    SimThreads m_threads; // last: its threads use everything above
};

} // namespace engine::sim
