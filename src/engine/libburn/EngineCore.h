#pragma once
// The libburn engine's working part, shared by the engine object and every handle it gave out.
// One engine thread drives all writes: it starts them, polls libburn, drains libburn's message
// queue, carries out the drive operations queued by other threads (release, trays) and raises
// every event. Other calls run on the caller's thread. Every libburn call, on any thread, holds
// the libburn lock.
//
// Event handlers run on the engine thread: they may cancel writes and start new ones, but must
// not call recorder operations (those wait for the engine thread) nor shutdown().
//
// Locks: the libburn lock (libburn and everything reached only through it: drive records' libburn
// state, the message pump) and the state lock (lists, queues, flags) are never held together
// by a thread that then waits for the other one; events are raised with neither held.

#include "engine/Engine.h"
#include "engine/libburn/DiscLayout.h"
#include "engine/libburn/DriveRecord.h"
#include "engine/libburn/MessagePump.h"
#include "engine/libburn/WriteRun.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace engine::lb {

struct EngineSettings {
    QStringList pseudoPaths;
    bool scanOpticalDrives = true;
    SourcePolicy sources;
};

enum class DriveOp { Release, OpenTray, CloseTray, HandlesGone };

class EngineCore : public std::enable_shared_from_this<EngineCore> {
public:
    explicit EngineCore(EngineSettings settings);
    ~EngineCore();
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    void startThread();
    // Ends every write, stops the thread and lets go of every drive. Afterwards every call fails.
    void close();

    // IDVDEngineX
    WordBool scanDevices(bool thorough);
    std::int16_t deviceCount();
    std::shared_ptr<IDeviceX> device(std::int16_t index);
    std::shared_ptr<IDataImageX> createJob();
    void setEvents(IEngineEvents* sink);
    void shutdown();

    // Recorder operations (DeviceHandle)
    bool isUnitReady(const std::shared_ptr<DriveRecord>& record, bool wait);
    std::optional<DiscLayout> discLayout(const std::shared_ptr<DriveRecord>& record);
    bool reserve(const std::shared_ptr<DriveRecord>& record);
    void queueDriveOp(const std::shared_ptr<DriveRecord>& record, DriveOp op);

    // Job operations (WriteJob)
    void requestWrite(std::uint64_t jobKey, const WriteSettings& settings, const QString& imagePath,
                      const std::shared_ptr<DriveRecord>& record);
    void cancelWrite(std::uint64_t jobKey);

private:
    struct WriteRequest {
        std::uint64_t jobKey = 0;
        WriteSettings settings;
        QString imagePath;
        std::shared_ptr<DriveRecord> record;
        std::shared_ptr<RunControl> control;
    };
    struct QueuedOp {
        std::shared_ptr<DriveRecord> record;
        DriveOp op;
    };
    struct ActiveRun {
        std::uint64_t jobKey = 0;
        std::unique_ptr<WriteRun> run;
    };

    void threadMain();
    bool tick(); // one round of the engine thread; false when it is to stop
    void runDriveOp(const QueuedOp& op);
    void deliver(std::vector<EngineEvent>& events);
    void waitForQueuedOps(const std::shared_ptr<DriveRecord>& record);
    void throwIfClosed() const; // libburn lock held
    bool onEngineThread() const;

    const EngineSettings m_settings;
    MessagePump m_pump; // libburn lock

    // State lock and what it guards.
    mutable std::mutex m_state;
    std::condition_variable m_wake;     // the engine thread waits here
    std::condition_variable m_progress; // callers wait here for queued ops and for writes to end
    std::vector<std::shared_ptr<DriveRecord>> m_records;
    std::vector<std::weak_ptr<DriveRecord>> m_everyRecord;
    std::map<const DriveRecord*, int> m_queuedOpsPerRecord;
    std::deque<WriteRequest> m_requests;
    std::deque<QueuedOp> m_ops;
    std::map<std::uint64_t, std::shared_ptr<RunControl>> m_activeJobs; // requested and not yet reported as ended
    std::uint64_t m_nextJobKey = 1;
    int m_deliveriesUnderWay = 0;
    bool m_shutdown = false; // no new writes
    bool m_stopThread = false;
    bool m_threadRunning = false;
    std::thread::id m_threadId;
    std::thread m_thread;

    // Engine thread only.
    std::vector<ActiveRun> m_runs;

    // libburn lock.
    bool m_closed = false;
    bool m_opticalScanned = false;
    std::vector<DriveIdentity> m_opticalDrives;

    // Event delivery: a call into the sink holds m_delivery; m_sinkMutex guards the pointer.
    std::mutex m_delivery;
    std::mutex m_sinkMutex;
    IEngineEvents* m_sink = nullptr;
};

} // namespace engine::lb
