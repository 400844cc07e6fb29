// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sim/SimCore.h"

#include <utility>

namespace engine::sim {

// Holds the changing state of the simulated recorders and jobs, seeded here from a configuration
// that stays constant afterwards. Three mutexes divide it: m_logMutex covers the call log and
// hook, m_throwMutex the sets of failing operations, and m_mutex the recorders, the jobs and what
// a scan lists. Methods ending in Locked expect the caller to hold m_mutex already, and because it
// is not recursive they must not call public methods that take it. Recorders count from 0, jobs
// from 1.
SimCore::SimCore(SimConfig config) : m_config(std::move(config)), m_engineThrows(m_config.engineThrows)
{
    for (const DriveConfig& d : m_config.drives) {
        m_driveThrows.push_back(d.throws);
        SimDriveState s;
        s.ready = d.ready;
        s.mediaType = d.mediaType;
        s.trackCount = d.trackCount;
        s.tracks = d.tracks;
        // With media type 0 there is no disc to wait for at the start, so the flag stays false
        // even under DiscsAfterEject.
        s.discStaysIn = d.discsAfterEject && !d.discs.empty() && d.mediaType != 0;
        m_drives.push_back(std::move(s));
    }
}

SimCore::~SimCore()
{
    // The threads must be joined before the members go: destroying a std::thread that is still
    // joinable ends the program.
    close();
}

void SimCore::log(const QString& entry)
{
    std::shared_ptr<const std::function<void(const QString&)>> hook;
    {
        std::lock_guard lock(m_logMutex);
        // A simulated duplicator left running for hours must not grow without end; dropping a
        // tenth at a time keeps the cost of the trim spread over many calls.
        if (m_log.size() >= CallLogLimit)
            m_log.remove(0, CallLogLimit / 10);
        // At 100000 entries the oldest 10000 go first, so this append then makes entry 90001.
        m_log.append(entry);
        // The copied pointer keeps the function alive if setCallHook replaces it meanwhile, and
        // lets it run without the lock, so a hook that blocks does not hold up logging on other
        // threads.
        hook = m_callHook;
    }
    if (hook)
        (*hook)(entry);
}

void SimCore::setCallHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_logMutex);
    // An empty function is stored as a null pointer, so the pointer test in log() is enough to
    // avoid calling it.
    m_callHook = hook ? std::make_shared<const std::function<void(const QString&)>>(std::move(hook)) : nullptr;
}

QStringList SimCore::callLog() const
{
    std::lock_guard lock(m_logMutex);
    return m_log;
}

void SimCore::clearCallLog()
{
    std::lock_guard lock(m_logMutex);
    m_log.clear();
}

void SimCore::checkEngineThrow(Op op) const
{
    std::lock_guard lock(m_throwMutex);
    if (m_engineThrows.test(static_cast<std::size_t>(op)))
        throw EngineError(QStringLiteral("%1 failed (simulated)").arg(opName(op)));
}

void SimCore::checkDriveThrow(int n, Op op) const
{
    if (n < 0)
        return;
    std::lock_guard lock(m_throwMutex);
    // at() throws std::out_of_range for an index past the last recorder, before the unchecked
    // drive(n) is reached.
    if (m_driveThrows.at(static_cast<std::size_t>(n)).test(static_cast<std::size_t>(op)))
        throw EngineError(QStringLiteral("%1 failed on %2 (simulated)").arg(opName(op), drive(n).name));
}

void SimCore::checkJobThrow(int job, Op op) const
{
    std::lock_guard lock(m_throwMutex);
    // find() leaves the map alone: a job without a set of its own simply does not throw.
    const auto it = m_jobThrows.find(job);
    if (it != m_jobThrows.end() && it->second.test(static_cast<std::size_t>(op)))
        throw EngineError(QStringLiteral("%1 failed on job %2 (simulated)").arg(opName(op)).arg(job));
}

void SimCore::setEngineThrows(OpSet ops)
{
    std::lock_guard lock(m_throwMutex);
    m_engineThrows = ops;
}

void SimCore::setDriveThrows(int n, OpSet ops)
{
    if (n < 0 || n >= driveCount())
        throw EngineError(QStringLiteral("no simulated recorder %1").arg(n));
    std::lock_guard lock(m_throwMutex);
    m_driveThrows[static_cast<std::size_t>(n)] = ops;
}

void SimCore::setJobThrows(int job, OpSet ops)
{
    std::lock_guard lock(m_throwMutex);
    // The job number is not checked, so a set can be stored before createJob() hands that number
    // out.
    m_jobThrows[job] = ops;
}

void SimCore::scan(bool all)
{
    std::lock_guard lock(m_mutex);
    // With firstScanEmpty, scan(false) lists nothing and scan(true) lists every recorder; a later
    // scan(false) empties the list again.
    m_listAll = all || !m_config.firstScanEmpty;
}

int SimCore::listedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_listAll ? driveCount() : 0;
}

const SimDriveState& SimCore::stateLocked(int n) const
{
    if (n < 0 || n >= driveCount())
        throw EngineError(QStringLiteral("no simulated recorder %1").arg(n));
    return m_drives[static_cast<std::size_t>(n)];
}

SimDriveState& SimCore::stateLocked(int n)
{
    // Casting const away is allowed because this object is not const here; it keeps the range
    // check in one place.
    return const_cast<SimDriveState&>(std::as_const(*this).stateLocked(n));
}

SimDriveState SimCore::driveState(int n) const
{
    std::lock_guard lock(m_mutex);
    return stateLocked(n);
}

void SimCore::changeDrive(int n, const std::function<void(SimDriveState&)>& change)
{
    std::lock_guard lock(m_mutex);
    SimDriveState& s = stateLocked(n);
    const bool writing = s.writing;
    // Runs with m_mutex held, so the callback must work on s alone; calling driveState() from it
    // would deadlock.
    change(s);
    s.writing = writing; // follows the jobs, not the caller
}

bool SimCore::isReady(int n) const
{
    // One copy serves both tests, so they describe the same moment.
    const SimDriveState s = driveState(n);
    return s.ready && !s.trayOpen;
}

MediaSnapshot SimCore::media(int n) const
{
    const SimDriveState s = driveState(n);
    // With the tray open the drive sees no disc.
    if (s.trayOpen)
        return {};
    return {s.mediaType, s.trackCount};
}

std::optional<SimTrack> SimCore::track(int n, int number) const
{
    std::lock_guard lock(m_mutex);
    const SimDriveState& s = stateLocked(n);
    if (s.trayOpen || number < 1 || number > static_cast<int>(s.tracks.size()))
        return std::nullopt;
    const SimTrack& t = s.tracks[static_cast<std::size_t>(number - 1)];
    if (t.kind == TrackKind::Unreadable)
        return std::nullopt;
    return t;
}

void SimCore::setTrayOpen(int n, bool open)
{
    std::lock_guard lock(m_mutex);
    SimDriveState& s = stateLocked(n);
    s.trayOpen = open;
    // Without a Discs schedule the disc stays in the recorder and is only hidden by media() and
    // track() until the tray closes.
    if (open && !drive(n).discs.empty()) {
        // The operator takes the disc: none until the schedule puts the next one in.
        s.mediaType = 0;
        s.trackCount = 0;
        s.tracks.clear();
        s.discFails = false;
        s.discStaysIn = false;
    }
    mediaChangedLocked(n);
}

void SimCore::setReserved(int n, bool reserved)
{
    changeDrive(n, [reserved](SimDriveState& s) { s.reserved = reserved; });
}

int SimCore::createJob()
{
    std::lock_guard lock(m_mutex);
    m_jobs.emplace_back();
    return static_cast<int>(m_jobs.size());
}

SimCore::JobState& SimCore::jobLocked(int job)
{
    // Job 1 is entry 0. Job 0 wraps to a huge index, which at() refuses with std::out_of_range.
    return m_jobs.at(static_cast<std::size_t>(job - 1));
}

void SimCore::changeJob(int job, const std::function<void(JobSettings&)>& change)
{
    std::lock_guard lock(m_mutex);
    change(jobLocked(job).settings);
}

} // namespace engine::sim
