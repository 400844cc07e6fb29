// SPDX-License-Identifier: GPL-2.0-or-later
// Writing: MODE SELECT of the write parameters, RESERVE TRACK, SEND CUE SHEET, WRITE(10),
// SYNCHRONIZE CACHE, CLOSE TRACK/SESSION, FORMAT UNIT and BLANK. A test write goes through the
// same steps and records nothing.

#include "Drive.h"

#include "RealCalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vdrive {

namespace {

// Media whose write type and end come from the write parameters page (the others ignore it).
bool usesPage05(Medium m)
{
    // These are the media that can simulate in the table of facts. A DVD-RW formatted to overwrite
    // mode no longer belongs to them.
    return m == Medium::CdR || m == Medium::CdRw || m == Medium::DvdR || m == Medium::DvdRwSequential;
}

} // namespace

// Opens the backing file on first use, creating it if needed, and keeps the descriptor for later
// calls. Block n lives at byte n * 2048. A short write counts as a failure, while a short read is
// filled up, so reading past the file's end succeeds.
bool Drive::backingIo(bool write, std::uint8_t* data, std::uint32_t lba, std::uint32_t blocks)
{
    if (m_backingFd < 0)
        m_backingFd = real::open(m_config.backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_backingFd < 0)
        return false;
    // Both factors are widened before multiplying: a 25 GB disc has byte offsets well beyond 32
    // bits.
    const std::size_t bytes = std::size_t(blocks) * 2048;
    const off_t at = off_t(lba) * 2048;
    if (write)
        return ::pwrite(m_backingFd, data, bytes, at) == static_cast<ssize_t>(bytes);
    const ssize_t got = ::pread(m_backingFd, data, bytes, at);
    if (got < 0)
        return false;
    std::memset(data + got, 0, bytes - static_cast<std::size_t>(got)); // never written: zeros
    return true;
}

// Writes the figures as name=value lines to a file named after the backing file. Each call
// replaces the last contents, and failures are dropped so that they cannot disturb the recording.
void Drive::saveFigures() const
{
    const std::string text = "bytes=" + std::to_string(m_figures.bytesWritten) +
        "\nfirst=" + std::to_string(m_figures.firstWriteSeconds) +
        "\nfinish=" + std::to_string(m_figures.finishSeconds) + "\nunderruns=" +
        std::to_string(m_figures.underruns)
        // The write parameters page the track was written under, for tests
        // whose writes run in another process.
        + "\nbufe=" + std::to_string(m_page05.bufferUnderrunFree ? 1 : 0) +
        "\nmultisession=" + std::to_string(m_page05.multiSession) + "\n";
    const std::string path = m_config.backing + ".figures";
    const int fd = real::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, text.data(), text.size());
    real::close(fd);
}

// The page is taken to start right after the eight-byte header, and at least four of its bytes
// must be there. Pages other than 0x05 are accepted and ignored.
Sense Drive::modeSelect(const Command& c)
{
    if (c.dataLength < 8 + 4)
        return kInvalidField;
    const std::uint8_t* page = c.data + 8;
    if ((page[0] & 0x3F) != 0x05)
        return kGood;
    m_page05.writeType = page[2] & 0x0F;
    m_page05.testWrite = page[2] & 0x10;
    m_page05.bufferUnderrunFree = page[2] & 0x40;
    // The top two bits: 0xC0 gives 3, the value that leaves a disc open for another session when
    // it is closed.
    m_page05.multiSession = page[3] >> 6;
    return kGood;
}

// Reserves space at the next writable address by adding a track that has a reservation but no data
// yet. It is refused while another track is open, since there can be only one at a time.
Sense Drive::reserveTrack(const Command& c)
{
    if (m_config.writeProtect)
        return kWriteProtected;
    if (!m_disc.facts().sequential || m_disc.finalized || m_disc.openTrack())
        return kSessionFixationError;
    const std::uint32_t blocks = c.be(5, 4);
    const std::uint32_t start = m_disc.nextWritable();
    // A zero length is refused, and the 64-bit sum keeps a huge request from wrapping past the
    // capacity check.
    if (blocks == 0 || static_cast<std::uint64_t>(start) + blocks > m_disc.capacity)
        return kInvalidField;
    if (simulating()) {
        // A test write only notes where it begins; write10 then insists on that address and the
        // track list stays as it was.
        m_simulatedTrack = true;
        m_simulatedNext = start;
        return kGood;
    }
    Track t;
    t.start = start;
    t.reserved = blocks;
    t.session = m_disc.closedSessions + 1;
    m_disc.tracks.push_back(t);
    persist();
    return kGood;
}

// The cue sheet's contents are not looked at; only write protection and the kind and state of the
// disc decide the answer.
Sense Drive::sendCueSheet(const Command& c)
{
    (void)c;
    if (m_config.writeProtect)
        return kWriteProtected;
    if (!m_disc.facts().cd || m_disc.finalized)
        return kIncompatibleMedium;
    return kGood;
}

// First come the checks on the command, then the timing of the drive's buffer, and then the
// address rules for the kind of disc. The data goes to the backing file last, so a refused address
// or a test write changes nothing there.
Sense Drive::write10(const Command& c, std::chrono::nanoseconds* pace)
{
    // Read as signed because a CD's pregap has negative addresses: 0xFFFFFF6A is -150.
    const std::int64_t lba = static_cast<std::int32_t>(c.be(2, 4));
    const std::uint32_t blocks = c.be(7, 2);
    if (m_config.writeProtect)
        return kWriteProtected;
    if (c.dataLength < blocks * 2048u)
        return kInvalidField;
    if (m_config.mediumErrorAt >= 0 && m_config.mediumErrorAt >= lba && m_config.mediumErrorAt < lba + blocks)
        return kWriteError;

    const Clock::time_point now = Clock::now();
    // The buffer is modelled as a fill level at a point in time that drains at the write speed.
    // Each write adds its bytes to what is left and sets a new mark.
    if (m_config.speedKBs) {
        const double speed = m_config.speedKBs * 1000.0;
        const std::uint32_t fill = bufferFill(now);
        // The moment the buffer would run empty: 500000 bytes at 10000 KB/s last 50 ms from the
        // mark. A write more than 1 ms later is an underrun, but only within a running stream, so
        // the first write of a track is not counted.
        const auto dryAt = m_fillMark + std::chrono::duration<double>(m_fillAtMark / speed);
        if (m_trackStreaming && now - dryAt > std::chrono::milliseconds(1))
            ++m_figures.underruns;
        const std::uint32_t newFill = fill + blocks * 2048;
        m_fillAtMark = newFill;
        m_fillMark = now;
        // What does not fit has to drain first. With 50000 bytes too many at 10000 KB/s the pace
        // is 5 ms.
        if (newFill > m_bufferBytes)
            *pace = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>((newFill - m_bufferBytes) / speed));
        m_trackStreaming = true;
    }
    const double since = std::chrono::duration<double>(now + *pace - m_setUp).count();
    // A negative value means that no write has come yet, so only the first one sets it.
    if (m_figures.firstWriteSeconds < 0)
        m_figures.firstWriteSeconds = std::chrono::duration<double>(now - m_setUp).count();
    m_figures.lastWriteSeconds = since;
    // Counted before the branches below, so pregap blocks and test writes are part of the figures.
    m_figures.bytesWritten += blocks * 2048ull;

    if (lba < 0)
        return m_disc.facts().cd ? kGood : kInvalidAddressForWrite; // a CD's pregap: nothing to keep
    const MediumFacts& facts = m_disc.facts();
    // A test write follows the address rules of a real one: it starts at the reserved or next
    // writable address, and each write must continue where the last ended.
    if (simulating()) {
        if (m_simulatedTrack && lba != m_simulatedNext)
            return kInvalidAddressForWrite;
        if (!m_simulatedTrack && lba != m_disc.nextWritable())
            return kInvalidAddressForWrite;
        m_simulatedTrack = true;
        m_simulatedNext = static_cast<std::uint32_t>(lba) + blocks;
        return kGood;
    }
    // Overwriteable media take any address within the capacity once formatted, and no track is
    // kept for them.
    if (!facts.sequential) {
        if (!m_disc.formatted)
            return kIncompatibleMedium;
        if (lba + blocks > m_disc.capacity)
            return kLbaOutOfRange;
    } else {
        if (m_disc.finalized || lba != m_disc.nextWritable())
            return kInvalidAddressForWrite;
        Track* open = m_disc.openTrack();
        // A reserved track ends with its reservation, even if the disc has room behind it.
        const std::uint64_t limit = open && open->reserved ? open->start + open->reserved : m_disc.capacity;
        if (static_cast<std::uint64_t>(lba) + blocks > limit)
            return kLbaOutOfRange;
        // Writing without a reservation opens a track by itself, in the session after the last
        // closed one.
        if (!open) {
            Track t;
            t.start = static_cast<std::uint32_t>(lba);
            t.session = m_disc.closedSessions + 1;
            m_disc.tracks.push_back(t);
            open = &m_disc.tracks.back();
        }
        open->size += blocks;
        // True when the track was empty before this write. Later growth is not persisted write by
        // write but at the next cache flush or close.
        if (open->size == blocks)
            persist();
    }
    if (!backingIo(true, c.data, static_cast<std::uint32_t>(lba), blocks))
        return kWriteError;
    return kGood;
}

// Reports the time the buffer needs to drain, completes the figures and, for disc-at-once, closes
// the disc's last track and session.
Sense Drive::synchronizeCache(std::chrono::nanoseconds* pace)
{
    // The data in the drive's buffer reaches the disc first.
    if (m_config.speedKBs) {
        const Clock::time_point now = Clock::now();
        *pace = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(bufferFill(now) / (m_config.speedKBs * 1000.0)));
        m_fillAtMark = 0;
        // The buffer counts as empty from the end of the drain, which lies in the future by the
        // pace just worked out.
        m_fillMark = now + *pace;
    }
    // Ends the stream, so that the pause before the next track is not taken for an underrun.
    m_trackStreaming = false;
    if (m_figures.firstWriteSeconds >= 0) {
        m_figures.finishSeconds = std::chrono::duration<double>(Clock::now() + *pace - m_setUp).count();
        saveFigures();
    }
    if (simulating())
        return kGood;
    Track* open = m_disc.openTrack();
    // Disc-at-once on CD and DVD-R ends with the data: there is no CLOSE.
    if (open && open->size && m_page05.writeType == 2 && usesPage05(m_disc.medium)) {
        open->closed = true;
        ++m_disc.closedSessions;
        // A CD stays open for another session when the multi-session field is 3. A disc-at-once
        // DVD is finalized whatever the field says.
        m_disc.finalized = m_page05.multiSession != 3 || !m_disc.facts().cd;
    }
    persist();
    return kGood;
}

// Function 1 closes only the track; other values close the session as well and may finalize the
// disc. A test write changes nothing here, and on overwriteable media only a DVD+RW is affected,
// as it becomes formatted.
Sense Drive::closeTrackSession(const Command& c)
{
    if (m_config.writeProtect)
        return kWriteProtected;
    const int function = c.cdb[2] & 0x07;
    m_trackStreaming = false;
    if (simulating() || !m_disc.facts().sequential) {
        if (!simulating() && m_disc.medium == Medium::DvdPlusRw)
            m_disc.formatted = true;
        return kGood;
    }
    // The track has to be closed before the session, and this also happens when the command asks
    // only for the session.
    if (Track* open = m_disc.openTrack())
        open->closed = true;
    if (function == 1) {
        persist();
        return kGood;
    }
    // Counts a session only if one is open, so a repeated close does not raise the number again.
    if (m_disc.sessionOpen())
        ++m_disc.closedSessions;
    // For these media the write parameters page decides, not the function code: a multi-session
    // field of 3 keeps the disc appendable, other values finalize it.
    if (usesPage05(m_disc.medium))
        m_disc.finalized = m_page05.multiSession != 3;
    else
        m_disc.finalized = function == 5 || function == 6; // DVD+R and BD-R: close the disc
    persist();
    return kGood;
}

// Needs 12 bytes: a four-byte header and one eight-byte format descriptor. Media that cannot be
// formatted, such as CDs and DVD-R, are refused.
Sense Drive::formatUnit(const Command& c)
{
    if (m_config.writeProtect)
        return kWriteProtected;
    if (c.dataLength < 12)
        return kInvalidField;
    const int type = c.data[8] >> 2;
    switch (m_disc.medium) {
    case Medium::DvdPlusRw:
    case Medium::DvdRam:
    case Medium::BdRe:
    case Medium::BdR:
    case Medium::DvdRwOverwrite: m_disc.formatted = true; break;
    case Medium::DvdRwSequential:
        // Formatting turns a sequential DVD-RW into an overwriteable one, so its profile changes
        // from 0x14 to 0x13. Its tracks and sessions go too, since overwriteable media have none.
        m_disc.medium = Medium::DvdRwOverwrite;
        m_disc.tracks.clear();
        m_disc.closedSessions = 0;
        m_disc.finalized = false;
        m_disc.formatted = true;
        break;
    default: (void)type; return kIncompatibleMedium;
    }
    // Only notes until when the drive is busy; the command itself returns at once.
    m_busyUntil = Clock::now() + std::chrono::milliseconds(300);
    persist();
    return kGood;
}

// Returns a rewritable disc to the empty state by dropping its tracks and sessions and cutting the
// backing file to nothing, after which old blocks would read as zeros.
Sense Drive::blank(const Command& c)
{
    (void)c;
    if (m_config.writeProtect)
        return kWriteProtected;
    // DVD-RAM, BD-RE and DVD+RW carry the erasable bit but cannot be blanked, which leaves CD-RW
    // and both kinds of DVD-RW.
    if (!m_disc.facts().erasable || m_disc.medium == Medium::DvdRam || m_disc.medium == Medium::BdRe ||
        m_disc.medium == Medium::DvdPlusRw)
        return kIncompatibleMedium;
    // The reverse of what formatUnit does: blanking makes an overwriteable DVD-RW sequential
    // again.
    if (m_disc.medium == Medium::DvdRwOverwrite)
        m_disc.medium = Medium::DvdRwSequential;
    m_disc.tracks.clear();
    m_disc.closedSessions = 0;
    m_disc.finalized = false;
    // The file may not have been opened yet in this run, and it must still be emptied, since it
    // can hold data from an earlier one.
    if (m_backingFd >= 0 ||
        (m_backingFd = real::open(m_config.backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) >= 0)
        (void)::ftruncate(m_backingFd, 0);
    m_busyUntil = Clock::now() + std::chrono::milliseconds(300);
    persist();
    return kGood;
}

} // namespace vdrive
