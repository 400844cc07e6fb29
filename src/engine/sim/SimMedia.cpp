// SPDX-License-Identifier: GPL-2.0-or-later
// Discs that the simulated operator puts into recorders on schedule (the Discs key), and the
// watchers that hear of every change (IDVDEngineX::WatchMedia). One thread of the engine puts the
// discs in and calls the watchers; it starts with the first watch and ends with the engine.

#include "engine/sim/SimCore.h"

#include <algorithm>

namespace engine::sim {

namespace {
constexpr std::int32_t DefaultMediaType = 3; // DVD-R, for discs put into a recorder that had none
} // namespace

struct SimCore::MediaWatcher {
    MediaWatcher(std::vector<std::int16_t> watched, std::function<void(std::int16_t)> changed)
        : drives(std::move(watched)), gate(std::move(changed))
    {
    }
    const std::vector<std::int16_t> drives;
    MediaWatchGate gate;
};

std::shared_ptr<SimCore::MediaWatcher> SimCore::watchMedia(const std::vector<std::int16_t>& drives,
                                                           std::function<void(std::int16_t)> changed)
{
    auto watcher = std::make_shared<MediaWatcher>(drives, std::move(changed));
    std::lock_guard lock(m_mutex);
    if (m_closed)
        throw EngineError(QStringLiteral("the simulated engine is shutting down"));
    m_nextDiscDue.resize(m_drives.size());
    const auto now = std::chrono::steady_clock::now();
    for (const std::int16_t n : drives) {
        const DriveConfig& cfg = drive(n);
        auto& due = m_nextDiscDue[static_cast<std::size_t>(n)];
        if (!cfg.discs.empty() && !due && stateLocked(n).nextDisc == 0)
            due = now +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(cfg.discInterval));
    }
    m_watchers.push_back(watcher);
    if (!m_scheduleThread.joinable())
        m_scheduleThread = std::thread([this] { scheduleLoop(); });
    m_scheduleChanged.notify_all();
    return watcher;
}

void SimCore::unwatchMedia(const std::shared_ptr<MediaWatcher>& watcher)
{
    watcher->gate.close();
    std::lock_guard lock(m_mutex);
    std::erase(m_watchers, watcher);
}

void SimCore::mediaChanged(int n)
{
    std::lock_guard lock(m_mutex);
    mediaChangedLocked(n);
}

void SimCore::mediaChangedLocked(int n)
{
    if (m_watchers.empty())
        return;
    if (std::find(m_changedDrives.begin(), m_changedDrives.end(), n) == m_changedDrives.end())
        m_changedDrives.push_back(n);
    m_scheduleChanged.notify_all();
}

void SimCore::putInNextDiscLocked(int n)
{
    const DriveConfig& cfg = drive(n);
    SimDriveState& s = stateLocked(n);
    const SimDisc disc = cfg.discs[s.nextDisc++];
    s.trayOpen = false;
    s.discStaysIn = cfg.discsAfterEject && disc.kind != DiscKind::None;
    s.discFails = disc.kind == DiscKind::BlankFail;
    if (disc.kind == DiscKind::None) {
        s.mediaType = 0;
        s.trackCount = 0;
        s.tracks.clear();
        return;
    }
    s.mediaType = cfg.mediaType != 0 ? cfg.mediaType : DefaultMediaType;
    s.trackCount = 1;
    if (disc.kind == DiscKind::Written) {
        s.tracks = {SimTrack{TrackKind::Written, 0}};
        return;
    }
    std::int32_t blocks = disc.freeBlocks;
    if (blocks < 0)
        blocks = !cfg.tracks.empty() && cfg.tracks[0].kind == TrackKind::Blank ? cfg.tracks[0].freeBlocks
                                                                               : DefaultFreeBlocks;
    s.tracks = {SimTrack{TrackKind::Blank, blocks}};
}

void SimCore::scheduleLoop()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    while (!m_scheduleStop) {
        const auto now = Clock::now();
        std::optional<Clock::time_point> wake;
        for (std::size_t n = 0; n < m_nextDiscDue.size(); ++n) {
            auto& due = m_nextDiscDue[n];
            SimDriveState& s = m_drives[n];
            // A disc waits while the recorder writes, and until the disc in it has been taken out
            // (OpenTray) where that one stays (discStaysIn): a disc a write ended on always does,
            // every disc does for an operator who waits for each eject (DiscsAfterEject).
            if (!due || s.writing || s.discStaysIn)
                continue;
            if (*due <= now) {
                const int drive = static_cast<int>(n);
                putInNextDiscLocked(drive);
                mediaChangedLocked(drive);
                const DriveConfig& cfg = this->drive(drive);
                due.reset();
                if (s.nextDisc < cfg.discs.size())
                    due = now +
                        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(cfg.discInterval));
            }
            if (due && (!wake || *due < *wake))
                wake = *due;
        }
        if (!m_changedDrives.empty()) {
            std::vector<int> changed;
            changed.swap(m_changedDrives);
            const std::vector<std::shared_ptr<MediaWatcher>> watchers = m_watchers;
            lock.unlock();
            for (const int n : changed)
                for (const auto& w : watchers)
                    if (std::find(w->drives.begin(), w->drives.end(), n) != w->drives.end())
                        w->gate.call(static_cast<std::int16_t>(n));
            lock.lock();
            continue;
        }
        if (m_scheduleStop)
            break;
        // Every change that matters (a watch, a write's end, a tray, a stop) notifies under the
        // lock this loop holds while it looks: none is lost; a spurious wake only looks again.
        if (wake)
            m_scheduleChanged.wait_until(lock, *wake);
        else
            m_scheduleChanged.wait(lock);
    }
}

void SimCore::stopSchedule()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_scheduleStop = true;
        m_scheduleChanged.notify_all();
        thread.swap(m_scheduleThread);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // closed from a watcher's callback (not allowed): at least no self-join
        else
            thread.join();
    }
}

} // namespace engine::sim
