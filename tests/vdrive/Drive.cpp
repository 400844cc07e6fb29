// SPDX-License-Identifier: GPL-2.0-or-later
#include "Drive.h"

#include "RealCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace vdrive {

namespace {

constexpr int kDidTimeOut = 0x03; // host status of a command the kernel gave up on

std::chrono::nanoseconds secondsToNs(double s)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

bool needsDisc(std::uint8_t op)
{
    switch (op) {
    case 0x04:
    case 0x23:
    case 0x25:
    case 0x28:
    case 0x2A:
    case 0x35:
    case 0x43:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x5B:
    case 0x5D:
    case 0xA1: return true;
    default: return false;
    }
}

} // namespace

Drive::Drive(DriveConfig config, bool fresh)
    : m_config(std::move(config)), m_statePath(m_config.backing + ".state"), m_lockPath(m_config.backing + ".lock"),
      m_setUp(Clock::now()), m_bufferBytes(m_config.bufferKB * 1024)
{
    m_readyAt = m_setUp + secondsToNs(m_config.notReadySeconds);
    m_fillMark = m_setUp;
    if (fresh || !loadState(m_statePath, &m_disc)) {
        m_disc = initialState(m_config);
        persist();
    }
    m_changesSeenByIoctl = m_disc.changes;
}

int Drive::openNode(int flags)
{
    if (m_vanished) {
        errno = ENOENT;
        return -1;
    }
    const int fd = real::open(m_lockPath.c_str(), O_RDWR | O_CREAT | (flags & O_CLOEXEC), 0644);
    if (fd < 0)
        return -1;
    // O_EXCL on a device node is the kernel's exclusive claim: one holder at a time, across
    // processes, which an flock on the drive's lock file gives as well.
    if ((flags & O_EXCL) && (m_config.busy || ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        real::close(fd);
        errno = EBUSY;
        return -1;
    }
    std::lock_guard lock(m_mutex);
    if (m_openDescriptors.fetch_add(1) == 0) {
        // Nobody here had the drive open: another process may have changed the disc since.
        DiscState stored;
        if (loadState(m_statePath, &stored))
            m_disc = stored;
        m_heldExclusively = false;
    }
    m_heldExclusively = m_heldExclusively || (flags & O_EXCL);
    return fd;
}

void Drive::nodeClosed(int fd)
{
    (void)fd;
    std::lock_guard lock(m_mutex);
    // As the kernel's CD-ROM layer does: the last close of the device unlocks the tray. Only a
    // process that held the drive exclusively can have locked it; one that merely looked (a
    // non-exclusive open, as a media watch makes) closes no one else's drive, and must not write
    // back the disc as it read it while another process writes.
    if (m_openDescriptors.fetch_sub(1) == 1 && m_disc.locked && m_heldExclusively) {
        m_disc.locked = false;
        persist();
    }
}

int Drive::openDescriptors()
{
    return m_openDescriptors.load();
}

DiscState Drive::disc()
{
    std::lock_guard lock(m_mutex);
    return m_disc;
}

bool Drive::mediaChangedSinceLastAsked()
{
    std::lock_guard lock(m_mutex);
    const bool changed = m_disc.changes != m_changesSeenByIoctl;
    m_changesSeenByIoctl = m_disc.changes;
    return changed;
}

bool Drive::changeDisc(Medium medium, DiscStatus status)
{
    std::lock_guard lock(m_mutex);
    DiscState current = m_disc;
    if (m_openDescriptors.load() == 0)
        loadState(m_statePath, &current); // as the other processes left it
    if (current.locked)
        return false;
    DriveConfig config = m_config;
    config.medium = medium;
    config.status = status;
    config.trayOpen = false;
    if (medium != m_config.medium)
        config.capacity = factsOf(medium).capacity;
    m_disc = initialState(config);
    m_disc.changes = current.changes + 1;
    // A new disc holds none of the old one's bytes.
    const int fd = real::open(m_config.backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::ftruncate(fd, 0);
        real::close(fd);
    }
    persist();
    return true;
}

WriteFigures Drive::figures()
{
    std::lock_guard lock(m_mutex);
    WriteFigures f = m_figures;
    f.unanswered = m_unanswered.load();
    return f;
}

void Drive::persist()
{
    saveState(m_statePath, m_disc);
}

bool Drive::simulating() const
{
    return m_page05.testWrite && m_disc.facts().canSimulate && (!m_disc.facts().cd || m_config.canSimulate);
}

std::uint32_t Drive::bufferFill(Clock::time_point now) const
{
    if (m_config.speedKBs == 0)
        return 0;
    const double drained = std::chrono::duration<double>(now - m_fillMark).count() * m_config.speedKBs * 1000.0;
    return drained >= m_fillAtMark ? 0 : static_cast<std::uint32_t>(m_fillAtMark - drained);
}

int Drive::execute(const Command& command, Sense* sense, int* hostStatus)
{
    *hostStatus = 0;
    if (m_vanished) {
        errno = ENODEV;
        return -1;
    }
    if (command.op() == 0x2A && command.cdbLength >= 10) {
        const std::int64_t end =
            static_cast<std::int32_t>(command.be(2, 4)) + static_cast<std::int64_t>(command.be(7, 2));
        if (m_config.vanishAfterBlock >= 0 && end > m_config.vanishAfterBlock) {
            m_vanished = true;
            errno = ENODEV;
            return -1;
        }
        if (m_config.stallAfterBlock >= 0 && end > m_config.stallAfterBlock)
            m_stalled = true;
    }
    if (m_stalled) {
        ++m_unanswered;
        // No answer: the kernel waits out the command's timeout (shortened by the configuration).
        const double limit = std::min(m_config.stallSeconds, command.timeoutMs / 1000.0);
        std::this_thread::sleep_for(secondsToNs(limit));
        *hostStatus = kDidTimeOut;
        return 0;
    }
    std::chrono::nanoseconds pace{0};
    {
        std::lock_guard lock(m_mutex);
        const Sense ready = needsDisc(command.op()) ? checkReady() : kGood;
        if (!ready.ok())
            *sense = ready;
        else if (command.op() == 0x2A)
            *sense = write10(command, &pace);
        else if (command.op() == 0x35)
            *sense = synchronizeCache(&pace);
        else if (command.op() == 0x28)
            *sense = read10(command, &pace);
        else
            *sense = dispatch(command);
        if (command.op() != 0x03)
            m_lastSense = *sense;
    }
    // The data goes at the drive's speed; other threads may ask about the drive meanwhile.
    if (pace.count() > 0)
        std::this_thread::sleep_for(pace);
    return 0;
}

bool Drive::settling()
{
    std::lock_guard lock(m_mutex);
    const Sense s = checkReady();
    return s.key == 2 && s.asc == 0x04;
}

Sense Drive::checkReady() const
{
    const Clock::time_point now = Clock::now();
    if (now < m_readyAt)
        return kBecomingReady;
    if (m_disc.trayOpen)
        return kNoMediumTrayOpen;
    if (m_disc.medium == Medium::None)
        return kNoMedium;
    if (now < m_busyUntil) {
        Sense s{2, 0x04, 0x04};
        s.progressValid = true;
        s.progress = 0x8000;
        return s;
    }
    return kGood;
}

Sense Drive::dispatch(const Command& c)
{
    switch (c.op()) {
    case 0x00: return checkReady();
    case 0x03: {
        std::uint8_t sense[18] = {0x70, 0, 0, 0, 0, 0, 0, 10};
        const Sense now = checkReady();
        sense[2] = now.key;
        sense[12] = now.asc;
        sense[13] = now.ascq;
        if (now.progressValid) {
            sense[15] = 0x80;
            put16(sense + 16, now.progress);
        }
        reply(c, sense, sizeof sense);
        return kGood;
    }
    case 0x04: return formatUnit(c);
    case 0x12: return inquiry(c);
    case 0x1B: return startStopUnit(c);
    case 0x1E: return preventAllow(c);
    case 0x23: return readFormatCapacities(c);
    case 0x25: return readCapacity(c);
    case 0x43: return readToc(c);
    case 0x46: return getConfiguration(c);
    case 0x51: return readDiscInformation(c);
    case 0x52: return readTrackInformation(c);
    case 0x53: return reserveTrack(c);
    case 0x55: return modeSelect(c);
    case 0x5A: return modeSense(c);
    case 0x5B: return closeTrackSession(c);
    case 0x5C: return readBufferCapacity(c);
    case 0x5D: return sendCueSheet(c);
    case 0xA1: return blank(c);
    case 0xB6: // SET STREAMING
    case 0xBB: // SET CD SPEED: the configured speed is the drive's one speed
        return kGood;
    default: return kInvalidOpcode;
    }
}

Sense Drive::startStopUnit(const Command& c)
{
    const bool loadEject = c.cdb[4] & 0x02;
    const bool start = c.cdb[4] & 0x01;
    if (!loadEject)
        return kGood;
    if (start) {
        if (m_disc.trayOpen) {
            m_disc.trayOpen = false;
            ++m_disc.changes;
            ++m_figures.loadCount;
            persist();
        }
        return kGood;
    }
    if (m_disc.locked)
        return kRemovalPrevented;
    if (!m_disc.trayOpen) {
        m_disc.trayOpen = true;
        ++m_disc.changes;
        ++m_figures.ejectCount;
        persist();
    }
    return kGood;
}

Sense Drive::preventAllow(const Command& c)
{
    const bool prevent = c.cdb[4] & 0x01;
    ++(prevent ? m_figures.preventCount : m_figures.allowCount);
    if (m_disc.locked != prevent) {
        m_disc.locked = prevent;
        persist();
    }
    return kGood;
}

} // namespace vdrive
