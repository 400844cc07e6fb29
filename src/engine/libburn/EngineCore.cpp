#include "engine/libburn/EngineCore.h"

#include "engine/libburn/DeviceHandle.h"
#include "engine/libburn/DriveScan.h"
#include "engine/libburn/LibburnRuntime.h"

#include <libburn/libburn.h>

#include <chrono>

namespace engine::lb {

namespace {
// How often the engine thread looks at running writes.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// How long IsUnitReady(true) waits for a drive that is still settling (e.g. spinning up).
constexpr auto kReadyWait = std::chrono::seconds(10);
constexpr auto kReadyRetry = std::chrono::milliseconds(500);
} // namespace

EngineCore::EngineCore(EngineSettings settings) : m_settings(std::move(settings)) {}

EngineCore::~EngineCore() = default;

void EngineCore::startThread()
{
    std::lock_guard<std::mutex> lock(m_state);
    m_threadRunning = true;
    m_thread = std::thread([this] { threadMain(); });
    m_threadId = m_thread.get_id();
}

bool EngineCore::onEngineThread() const
{
    std::lock_guard<std::mutex> lock(m_state);
    return m_threadRunning && std::this_thread::get_id() == m_threadId;
}

void EngineCore::throwIfClosed() const
{
    if (m_closed)
        throw EngineError(QStringLiteral("The disc engine has been shut down."));
}

void EngineCore::threadMain()
{
    while (tick()) {
    }
    std::lock_guard<std::mutex> lock(m_state);
    m_threadRunning = false;
    m_progress.notify_all();
}

bool EngineCore::tick()
{
    std::vector<WriteRequest> requests;
    std::vector<QueuedOp> ops;
    bool shuttingDown = false;
    {
        std::unique_lock<std::mutex> lock(m_state);
        auto hasWork = [this] { return !m_requests.empty() || !m_ops.empty(); };
        if (m_runs.empty())
            m_wake.wait(lock, [&] { return hasWork() || m_stopThread; });
        else
            m_wake.wait_for(lock, kPollInterval, hasWork); // running writes are polled
        if (m_stopThread && m_runs.empty() && m_requests.empty() && m_ops.empty())
            return false;
        requests.assign(std::make_move_iterator(m_requests.begin()), std::make_move_iterator(m_requests.end()));
        m_requests.clear();
        ops.assign(m_ops.begin(), m_ops.end());
        m_ops.clear();
        shuttingDown = m_shutdown;
    }

    std::vector<EngineEvent> events;
    std::vector<std::uint64_t> ended;
    {
        LibburnLock lock(libburnMutex());
        m_pump.drain();
        for (const QueuedOp& op : ops)
            runDriveOp(op);
        for (WriteRequest& request : requests) {
            auto run = std::make_unique<WriteRun>(request.settings, request.imagePath, request.record, request.control,
                                                  m_settings.sources);
            if (shuttingDown || m_closed)
                run->refuse(m_pump, QStringLiteral("The program is shutting down; the write was not started."));
            else
                run->start(m_pump);
            m_runs.push_back(ActiveRun{request.jobKey, std::move(run)});
        }
        for (ActiveRun& active : m_runs)
            active.run->poll(m_pump, events);
        const auto now = WriteRun::Clock::now();
        for (auto it = m_runs.begin(); it != m_runs.end();) {
            if (it->run->finish(m_pump, now, events)) {
                ended.push_back(it->jobKey);
                it = m_runs.erase(it); // frees the libburn job under the lock
            } else {
                ++it;
            }
        }
    }

    if (!ops.empty()) {
        std::lock_guard<std::mutex> lock(m_state);
        for (const QueuedOp& op : ops) {
            auto it = m_queuedOpsPerRecord.find(op.record.get());
            if (it != m_queuedOpsPerRecord.end() && --it->second <= 0)
                m_queuedOpsPerRecord.erase(it);
        }
        m_progress.notify_all();
    }
    {
        // A job whose end is decided may write again as soon as its handler hears of the end.
        std::lock_guard<std::mutex> lock(m_state);
        for (std::uint64_t key : ended)
            m_activeJobs.erase(key);
        ++m_deliveriesUnderWay;
    }
    deliver(events);
    {
        std::lock_guard<std::mutex> lock(m_state);
        --m_deliveriesUnderWay;
        m_progress.notify_all();
    }
    return true;
}

void EngineCore::runDriveOp(const QueuedOp& op)
{
    DriveRecord& record = *op.record;
    switch (op.op) {
    case DriveOp::Release:
        record.release(m_pump, false);
        break;
    case DriveOp::OpenTray:
        if (record.isPseudo() || record.writing())
            break;
        if (record.acquire(m_pump, false))
            record.release(m_pump, true);
        break;
    case DriveOp::CloseTray:
        if (!record.isPseudo() && !record.writing())
            record.acquire(m_pump, true);
        break;
    case DriveOp::HandlesGone:
        if (record.handles.load() == 0)
            record.release(m_pump, false);
        break;
    }
}

void EngineCore::deliver(std::vector<EngineEvent>& events)
{
    if (events.empty())
        return;
    std::lock_guard<std::mutex> delivering(m_delivery);
    for (EngineEvent& e : events) {
        IEngineEvents* sink = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_sinkMutex);
            sink = m_sink;
        }
        if (!sink)
            continue;
        if (e.isError) {
            sink->OnWriteError(e.status.lImageID, e.error);
        } else {
            WordBool cancel = WordFalse;
            sink->OnWriteStatus(e.status, cancel);
            if (fromWordBool(cancel) && e.control)
                e.control->cancel.store(true);
        }
    }
}

void EngineCore::setEvents(IEngineEvents* sink)
{
    if (onEngineThread()) {
        // Called from a handler: the call under way is the caller's own.
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        m_sink = sink;
        return;
    }
    std::lock_guard<std::mutex> delivering(m_delivery);
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sink = sink;
}

void EngineCore::shutdown()
{
    if (onEngineThread())
        throw EngineError(QStringLiteral("shutdown() cannot be called from an engine event."));
    std::unique_lock<std::mutex> lock(m_state);
    m_shutdown = true;
    for (auto& [key, control] : m_activeJobs)
        control->cancel.store(true);
    m_wake.notify_all();
    m_progress.wait(lock, [this] { return (m_activeJobs.empty() && m_deliveriesUnderWay == 0) || !m_threadRunning; });
}

void EngineCore::close()
{
    shutdown();
    {
        std::lock_guard<std::mutex> lock(m_state);
        m_stopThread = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    std::vector<std::shared_ptr<DriveRecord>> alive;
    {
        std::lock_guard<std::mutex> lock(m_state);
        for (const auto& weak : m_everyRecord)
            if (auto record = weak.lock())
                alive.push_back(record);
        m_records.clear();
        m_queuedOpsPerRecord.clear();
        m_progress.notify_all();
    }
    LibburnLock lock(libburnMutex());
    for (const auto& record : alive)
        record->release(m_pump, false);
    m_pump.drain();
    m_closed = true;
}

WordBool EngineCore::scanDevices(bool thorough)
{
    LibburnLock lock(libburnMutex());
    throwIfClosed();
    std::vector<std::shared_ptr<DriveRecord>> alive;
    {
        std::lock_guard<std::mutex> state(m_state);
        // libburn rescans only when no drive object exists: never while writing.
        if (!m_activeJobs.empty())
            return WordFalse;
        for (const auto& weak : m_everyRecord)
            if (auto record = weak.lock())
                alive.push_back(record);
    }
    for (const auto& record : alive)
        if (!record->release(m_pump, false))
            return WordFalse;

    bool scanned = true;
    if (m_settings.scanOpticalDrives && (thorough || !m_opticalScanned)) {
        QString error;
        m_opticalDrives = scanOpticalDrives(m_pump, &error);
        m_opticalScanned = true;
        scanned = error.isEmpty();
    }
    std::vector<std::shared_ptr<DriveRecord>> records;
    QStringList opticalAddresses;
    for (const DriveIdentity& id : m_opticalDrives) {
        opticalAddresses << id.address;
        records.push_back(std::make_shared<DriveRecord>(id, static_cast<std::int32_t>(records.size())));
    }
    for (const QString& path : normalisePseudoPaths(m_settings.pseudoPaths, opticalAddresses))
        records.push_back(std::make_shared<DriveRecord>(probePseudoRecorder(m_pump, path),
                                                        static_cast<std::int32_t>(records.size())));

    std::lock_guard<std::mutex> state(m_state);
    std::erase_if(m_everyRecord, [](const std::weak_ptr<DriveRecord>& weak) { return weak.expired(); });
    for (const auto& record : records)
        m_everyRecord.push_back(record);
    m_records = std::move(records);
    return toWordBool(scanned);
}

std::int16_t EngineCore::deviceCount()
{
    std::lock_guard<std::mutex> lock(m_state);
    return static_cast<std::int16_t>(m_records.size());
}

std::shared_ptr<IDeviceX> EngineCore::device(std::int16_t index)
{
    std::shared_ptr<DriveRecord> record;
    {
        std::lock_guard<std::mutex> lock(m_state);
        if (index < 0 || static_cast<std::size_t>(index) >= m_records.size())
            throw EngineError(QStringLiteral("There is no recorder with index %1.").arg(index));
        record = m_records[static_cast<std::size_t>(index)];
    }
    return std::make_shared<DeviceHandle>(shared_from_this(), record);
}

std::shared_ptr<IDataImageX> EngineCore::createJob()
{
    std::lock_guard<std::mutex> lock(m_state);
    return std::make_shared<WriteJob>(shared_from_this(), m_nextJobKey++);
}

void EngineCore::waitForQueuedOps(const std::shared_ptr<DriveRecord>& record)
{
    std::unique_lock<std::mutex> lock(m_state);
    m_progress.wait(lock, [&] {
        return !m_threadRunning || m_queuedOpsPerRecord.find(record.get()) == m_queuedOpsPerRecord.end();
    });
}

bool EngineCore::isUnitReady(const std::shared_ptr<DriveRecord>& record, bool wait)
{
    waitForQueuedOps(record);
    const auto deadline = std::chrono::steady_clock::now() + (wait ? kReadyWait : std::chrono::seconds(0));
    for (;;) {
        {
            LibburnLock lock(libburnMutex());
            throwIfClosed();
            if (record->writing())
                return false;
            bool fresh = false;
            burn::burn_drive* drive = record->acquire(m_pump, false, &fresh);
            if (!drive)
                return false;
            if (record->usable(m_pump, !fresh))
                return true;
            // Only a drive that is still finding out what it holds is worth waiting for.
            if (!wait || record->isPseudo() || burn::burn_disc_get_status(drive) != burn::BURN_DISC_UNREADY)
                return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kReadyRetry);
    }
}

std::optional<DiscLayout> EngineCore::discLayout(const std::shared_ptr<DriveRecord>& record)
{
    waitForQueuedOps(record);
    LibburnLock lock(libburnMutex());
    throwIfClosed();
    if (!record->acquire(m_pump, false))
        return std::nullopt;
    return layoutFor(record->discFacts(m_pump));
}

bool EngineCore::reserve(const std::shared_ptr<DriveRecord>& record)
{
    waitForQueuedOps(record);
    LibburnLock lock(libburnMutex());
    throwIfClosed();
    return record->acquire(m_pump, false) != nullptr;
}

void EngineCore::queueDriveOp(const std::shared_ptr<DriveRecord>& record, DriveOp op)
{
    std::lock_guard<std::mutex> lock(m_state);
    if (!m_threadRunning || m_stopThread)
        return;
    m_ops.push_back(QueuedOp{record, op});
    ++m_queuedOpsPerRecord[record.get()];
    m_wake.notify_all();
}

void EngineCore::requestWrite(std::uint64_t jobKey, const WriteSettings& settings, const QString& imagePath,
                              const std::shared_ptr<DriveRecord>& record)
{
    std::lock_guard<std::mutex> lock(m_state);
    if (!m_threadRunning || m_stopThread)
        throw EngineError(QStringLiteral("The disc engine has been shut down."));
    if (m_activeJobs.count(jobKey))
        throw EngineError(QStringLiteral("This image job is still writing."));
    auto control = std::make_shared<RunControl>();
    m_activeJobs[jobKey] = control;
    m_requests.push_back(WriteRequest{jobKey, settings, imagePath, record, control});
    m_wake.notify_all();
}

void EngineCore::cancelWrite(std::uint64_t jobKey)
{
    std::lock_guard<std::mutex> lock(m_state);
    auto it = m_activeJobs.find(jobKey);
    if (it == m_activeJobs.end())
        return; // no write of this job runs: nothing to cancel
    it->second->cancel.store(true);
    m_wake.notify_all();
}

} // namespace engine::lb
