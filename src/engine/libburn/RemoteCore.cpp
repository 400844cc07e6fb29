// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/RemoteCore.h"

#include "engine/libburn/DeviceHandle.h"
#include "engine/libburn/DriveScan.h"
#include "engine/libburn/RecorderHelper.h"
#include "engine/libburn/RemoteMediaWatch.h"
#include "engine/libburn/RemoteWrite.h"

#include <algorithm>

namespace engine::lb {

namespace {
// Set on a thread while it calls into the event sink: a handler may detach the sink or start a
// write, but must not wait for the engine to shut down.
thread_local bool t_delivering = false;
} // namespace

RemoteCore::RemoteCore(RemoteSettings settings) : m_settings(std::move(settings)) {}

RemoteCore::~RemoteCore() = default;

// shutdown() comes first, so no job is active when the records are dropped; like it, this throws
// when called from an event handler. The list is swapped out under the lock but released and
// joined outside it, because endOfWrite() and endDelivered() need m_state as well.
void RemoteCore::close()
{
    shutdown();
    std::vector<std::shared_ptr<RemoteWrite>> writes;
    {
        std::lock_guard<std::mutex> lock(m_state);
        writes.swap(m_writes);
        m_records.clear();
    }
    for (const auto& write : writes)
        if (write->holdsDrive())
            write->letGo(false, nullptr);
    writes.clear(); // joins their threads
}

WordBool RemoteCore::scanDevices(bool thorough)
{
    std::vector<std::shared_ptr<RemoteWrite>> writes;
    {
        std::lock_guard<std::mutex> lock(m_state);
        // Refused while a job is active. Past this point the writes have ended, though their
        // helpers may still hold drives.
        if (!m_activeJobs.empty())
            return WordFalse;
        writes = m_writes;
    }
    // A scan must find every drive free.
    for (const auto& write : writes)
        if (write->holdsDrive())
            write->letGo(false, nullptr);

    // Optical drives are probed on the first scan and on thorough ones; other scans reuse
    // m_opticalDrives. Pseudo-recorders are probed each time.
    const bool scanOptical = m_settings.scanOpticalDrives && (thorough || !m_opticalScanned);
    const QStringList pseudoPaths = normalisePseudoPaths(m_settings.pseudoPaths, {});
    QStringList arguments{QStringLiteral("scan")};
    if (scanOptical)
        arguments << QStringLiteral("--optical");
    for (const QString& path : pseudoPaths)
        arguments << QStringLiteral("--pseudo") << path;
    // Runs without m_state, so the previous list can still be read while the helper works.
    const CommandAnswer answer = runRecorderCommand(m_settings.helper, arguments, m_settings.scanDeadline);

    std::vector<DriveIdentity> optical;
    std::map<QString, DriveIdentity> pseudo;
    for (const QList<QByteArray>& line : answer.lines) {
        if (std::optional<DriveIdentity> id = protocol::parseDrive(line)) {
            if (id->kind == DriveKind::Optical)
                optical.push_back(*id);
            else
                pseudo[id->path] = *id;
        }
    }
    std::lock_guard<std::mutex> lock(m_state);
    if (scanOptical) {
        m_opticalDrives = optical;
        m_opticalScanned = true;
    }
    // The list is rebuilt with new records, optical drives first. A record's index is its
    // position: two optical drives get 0 and 1, the first pseudo-recorder gets 2.
    std::vector<std::shared_ptr<RemoteRecord>> records;
    QStringList opticalAddresses;
    for (const DriveIdentity& id : m_opticalDrives) {
        opticalAddresses << id.address;
        records.push_back(std::make_shared<RemoteRecord>(id, static_cast<std::int32_t>(records.size())));
    }
    for (const QString& path : pseudoPaths) {
        // A path that names a listed optical drive is skipped, or the same device would appear
        // twice.
        if (opticalAddresses.contains(path))
            continue;
        DriveIdentity id;
        if (auto it = pseudo.find(path); it != pseudo.end()) {
            id = it->second;
        } else {
            // Listed whatever happened to the probe: the user named the path.
            id.kind = DriveKind::Pseudo;
            id.path = path;
            id.address = QStringLiteral("stdio:") + path;
            id.writesPrimary = true;
            id.name = QStringLiteral("Pseudo-recorder (%1)").arg(path);
        }
        records.push_back(std::make_shared<RemoteRecord>(id, static_cast<std::int32_t>(records.size())));
    }
    m_records = std::move(records);
    // A failed scan still leaves a usable list; the return value alone tells of the failure.
    return toWordBool(answer.ok);
}

std::int16_t RemoteCore::deviceCount()
{
    std::lock_guard<std::mutex> lock(m_state);
    return static_cast<std::int16_t>(m_records.size());
}

std::shared_ptr<IDeviceX> RemoteCore::device(std::int16_t index)
{
    std::lock_guard<std::mutex> lock(m_state);
    // With two records 0 and 1 pass, while -1 and 2 throw. The check and the access share one
    // lock, so a rescan cannot shrink the list in between.
    if (index < 0 || static_cast<std::size_t>(index) >= m_records.size())
        throw EngineError(QStringLiteral("There is no recorder with index %1.").arg(index));
    return std::make_shared<DeviceHandle>(shared_from_this(), m_records[static_cast<std::size_t>(index)]);
}

std::shared_ptr<IDataImageX> RemoteCore::createJob()
{
    std::lock_guard<std::mutex> lock(m_state);
    // Keys are handed out under the lock, so two jobs created at once get different ones.
    return std::make_shared<WriteJob>(shared_from_this(), m_nextJobKey++);
}

void RemoteCore::setEvents(IEngineEvents* sink)
{
    // The delivering thread already holds m_delivery, and locking it again here would deadlock.
    if (t_delivering) {
        // Called from a handler: the call under way is the caller's own.
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        m_sink = sink;
        return;
    }
    // Waits for a delivery under way on another thread. Once this returns, the old sink gets no
    // further calls and may be destroyed.
    std::lock_guard<std::mutex> delivering(m_delivery);
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sink = sink;
}

void RemoteCore::shutdown()
{
    // The wait below includes the end of event deliveries, so a handler would be waiting for
    // itself.
    if (t_delivering)
        throw EngineError(QStringLiteral("shutdown() cannot be called from an engine event."));
    std::unique_lock<std::mutex> lock(m_state);
    // Set under the same lock requestWrite() checks it under: a write is either registered already
    // and cancelled below, or refused. It is not reset here.
    m_shutdown = true;
    for (auto& [key, write] : m_activeJobs)
        write->cancel();
    // Bounded: a write that ignores its cancel is ended by its deadline.
    m_changed.wait(lock, [this] { return m_activeJobs.empty() && m_endsUnderWay == 0; });
}

std::unique_ptr<IMediaWatchX> RemoteCore::watchMedia(const std::vector<std::int16_t>& indexes,
                                                     std::function<void(std::int16_t)> changed)
{
    std::vector<RemoteMediaWatch::Target> targets;
    {
        std::lock_guard<std::mutex> lock(m_state);
        for (const std::int16_t index : indexes) {
            if (index < 0 || static_cast<std::size_t>(index) >= m_records.size())
                throw EngineError(QStringLiteral("There is no recorder with index %1.").arg(index));
            // Repeated indexes are watched once: 0, 1, 0 gives two targets.
            if (std::none_of(targets.begin(), targets.end(), [index](const auto& t) { return t.index == index; }))
                targets.push_back({index, m_records[static_cast<std::size_t>(index)]->identity});
        }
    }
    return std::make_unique<RemoteMediaWatch>(m_settings.helper, targets, std::move(changed));
}

std::shared_ptr<RemoteWrite> RemoteCore::runningWriteOf(const RemoteRecord& record)
{
    std::lock_guard<std::mutex> lock(m_state);
    // Records are compared as objects, not by address text. A job whose write has ended no longer
    // counts, even if it is still in the map.
    for (const auto& [key, write] : m_activeJobs)
        if (write->record().get() == &record && !write->ended())
            return write;
    return nullptr;
}

std::shared_ptr<RemoteWrite> RemoteCore::holderOf(const RemoteRecord& record)
{
    std::lock_guard<std::mutex> lock(m_state);
    // Searches m_writes rather than m_activeJobs, because a finished write leaves the active jobs
    // while its helper can still hold the drive.
    for (const auto& write : m_writes)
        if (write->record().get() == &record && write->ended() && write->holdsDrive())
            return write;
    return nullptr;
}

bool RemoteCore::letGoOfFinishedWrite(RemoteRecord& record, bool eject, QString* error)
{
    std::shared_ptr<RemoteWrite> holder = holderOf(record);
    if (!holder)
        return true;
    // From an event handler the holder may be the write whose end is being delivered on this
    // very thread: ask, and let it happen once the delivery returns.
    return holder->letGo(eject, error, !t_delivering);
}

// Called with record.commands held, which keeps commands on one drive from overlapping and guards
// lastLook. A finished write has to let go first, or its helper would still hold the drive that
// the new one wants to open.
std::optional<protocol::LookResult> RemoteCore::look(RemoteRecord& record, bool wait)
{
    letGoOfFinishedWrite(record, false, nullptr);
    QStringList arguments{QStringLiteral("look"), record.identity.address};
    if (wait)
        arguments << QStringLiteral("--wait");
    const CommandAnswer answer = runRecorderCommand(m_settings.helper, arguments, m_settings.commandDeadline);
    // Cleared before the answer is judged, so a failed look leaves no outdated layout behind.
    record.lastLook.reset();
    if (!answer.ok)
        return std::nullopt;
    protocol::LookResult result;
    for (const QList<QByteArray>& line : answer.lines)
        protocol::addLookLine(line, &result);
    record.lastLook = result;
    return result;
}

bool RemoteCore::isUnitReady(RemoteRecord& record, bool wait)
{
    // Checked before the lock is taken, so a drive that is writing is reported as not ready
    // without starting a helper.
    if (runningWriteOf(record))
        return false;
    std::lock_guard<std::mutex> lock(record.commands);
    const std::optional<protocol::LookResult> result = look(record, wait);
    return result && result->ready;
}

std::optional<DiscLayout> RemoteCore::discLayout(RemoteRecord& record)
{
    std::lock_guard<std::mutex> lock(record.commands);
    if (runningWriteOf(record)) {
        // Being written: never blank, and nothing may be read from it now.
        DiscLayout layout;
        layout.mediaType = record.lastLook ? record.lastLook->layout.mediaType : media::PseudoRecorder;
        layout.tracks.push_back(TrackState{false, 0});
        return layout;
    }
    // The cached look is used if there is one. isUnitReady() renews it; moving the tray and
    // requesting a write discard it.
    if (!record.lastLook)
        look(record, false);
    if (!record.lastLook || !record.lastLook->available)
        return std::nullopt;
    return record.lastLook->layout;
}

DiscFinding RemoteCore::finding(RemoteRecord& record)
{
    std::lock_guard<std::mutex> lock(record.commands);
    // Reports what the last look found and starts none itself; without a cached look the finding
    // is a default one.
    return record.lastLook ? record.lastLook->layout.finding : DiscFinding{};
}

void RemoteCore::moveTray(RemoteRecord& record, bool open)
{
    if (runningWriteOf(record))
        return; // the tray of a drive that writes stays where it is
    std::lock_guard<std::mutex> lock(record.commands);
    // The disc may be another one after the tray has moved.
    record.lastLook.reset();
    QString error;
    if (holderOf(record)) {
        // Opening after a write: on the drive as the write left it.
        if (!letGoOfFinishedWrite(record, open && record.identity.kind == DriveKind::Optical, &error))
            throw EngineError(error);
        // The finished write's helper has done the opening. Closing goes on to the tray command
        // below.
        if (open)
            return;
    }
    if (record.identity.kind == DriveKind::Pseudo)
        return;
    const CommandAnswer answer = runRecorderCommand(
        m_settings.helper,
        {QStringLiteral("tray"), open ? QStringLiteral("open") : QStringLiteral("close"), record.identity.address},
        m_settings.commandDeadline);
    if (!answer.ok)
        throw EngineError(answer.error);
}

void RemoteCore::release(RemoteRecord& record)
{
    if (runningWriteOf(record))
        return; // refused while writing
    std::lock_guard<std::mutex> lock(record.commands);
    letGoOfFinishedWrite(record, false, nullptr);
}

void RemoteCore::handlesGone(RemoteRecord& record)
{
    // Neither takes record.commands nor waits for the helper to finish, so dropping the last
    // handle is not held up by a running command.
    if (std::shared_ptr<RemoteWrite> holder = holderOf(record))
        holder->letGo(false, nullptr, false);
}

// A busy recorder or a shutdown is not thrown but passed to start() as a refusal, after the write
// has been registered like any other. Only a job that is still active throws.
void RemoteCore::requestWrite(std::uint64_t jobKey, const WriteSettings& settings, const QString& imagePath,
                              const std::shared_ptr<RemoteRecord>& record, const std::shared_ptr<JobResult>& result)
{
    QString refusal;
    if (runningWriteOf(*record))
        refusal = QStringLiteral("The recorder is busy with another write.");
    else {
        // The helper of an earlier write may still hold the drive.
        std::lock_guard<std::mutex> lock(record->commands);
        // Under record.commands, so that the release cannot cut into a look or tray command. The
        // cached look goes too, as the write is about to change the disc.
        letGoOfFinishedWrite(*record, false, nullptr);
        record->lastLook.reset();
    }
    std::shared_ptr<RemoteWrite> write;
    {
        std::lock_guard<std::mutex> lock(m_state);
        if (m_activeJobs.count(jobKey))
            throw EngineError(QStringLiteral("This image job is still writing."));
        if (m_shutdown)
            refusal = QStringLiteral("The program is shutting down; the write was not started.");
        // Writes that ended and gave up their drive can go; those still holding one must stay,
        // since holderOf() finds them here.
        std::erase_if(m_writes, [](const std::shared_ptr<RemoteWrite>& w) { return w->ended() && !w->holdsDrive(); });
        // Emptied first, so that an earlier write's result is not taken for this one's.
        if (result)
            result->set(WriteResult{});
        write = std::make_shared<RemoteWrite>(*this, jobKey, settings, imagePath, record, result);
        // Registered before start(), so cancelWrite() and shutdown() can reach the write from its
        // first moment.
        m_activeJobs[jobKey] = write;
        m_writes.push_back(write);
    }
    // Started after m_state is released, as the calls that report a write's end lock it
    // themselves.
    write->start(refusal);
}

void RemoteCore::cancelWrite(std::uint64_t jobKey)
{
    std::lock_guard<std::mutex> lock(m_state);
    if (auto it = m_activeJobs.find(jobKey); it != m_activeJobs.end())
        it->second->cancel();
}

void RemoteCore::deliverError(std::int32_t imageId, const std::shared_ptr<IWriteErrorX>& error)
{
    // Held for the whole call: handlers run one at a time even with several writes, and
    // setEvents() can wait for the current one.
    std::lock_guard<std::mutex> delivering(m_delivery);
    IEngineEvents* sink = nullptr;
    {
        // Held just to copy the pointer, so the handler itself can call setEvents().
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        sink = m_sink;
    }
    if (!sink)
        return;
    t_delivering = true;
    sink->OnWriteError(imageId, error);
    t_delivering = false;
}

// Returns whether the handler asked to cancel; without a sink nobody can, so the answer is false.
// Locking is as in deliverError().
bool RemoteCore::deliverStatus(const WriteStatusArgs& status)
{
    std::lock_guard<std::mutex> delivering(m_delivery);
    IEngineEvents* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        sink = m_sink;
    }
    if (!sink)
        return false;
    WordBool cancel = WordFalse;
    t_delivering = true;
    sink->OnWriteStatus(status, cancel);
    t_delivering = false;
    return fromWordBool(cancel);
}

void RemoteCore::endOfWrite(std::uint64_t jobKey)
{
    std::lock_guard<std::mutex> lock(m_state);
    // Removing the job and counting its end happen under one lock; otherwise shutdown() could see
    // no jobs and no pending ends, and return before the end is delivered. The same job key may be
    // used again from here on.
    m_activeJobs.erase(jobKey);
    ++m_endsUnderWay;
}

// Must follow each endOfWrite() exactly once: a missing call leaves shutdown() waiting for good.
// The notification is sent here because this is the step that can complete its condition.
void RemoteCore::endDelivered()
{
    std::lock_guard<std::mutex> lock(m_state);
    --m_endsUnderWay;
    m_changed.notify_all();
}

} // namespace engine::lb
