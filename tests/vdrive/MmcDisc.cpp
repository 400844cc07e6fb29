// SPDX-License-Identifier: GPL-2.0-or-later
// What the disc holds, as libburn reads it: READ DISC INFORMATION, READ TRACK INFORMATION,
// READ TOC, READ CAPACITY, READ FORMAT CAPACITIES and READ(10), whose data comes at the read
// speed (ReadSpeedKBs) when one is set.

#include "Drive.h"

#include <vector>

namespace vdrive {

namespace {

// Reads that come closer together than this after the last one's data was due stream on from
// it: the drive reads ahead meanwhile, and a reader woken a little late loses nothing.
constexpr auto kStreamingGap = std::chrono::milliseconds(2);

// Writes minute, second and frame as plain binary, not BCD. Block 0 lies two seconds (150 frames)
// into the disc, so LBA 0 becomes 0:02:00 and LBA 359849 becomes 79:59:74.
void putMsf(std::uint8_t* at, std::uint32_t lba)
{
    const std::uint32_t frames = lba + 150;
    at[0] = static_cast<std::uint8_t>(frames / (60 * 75));
    at[1] = static_cast<std::uint8_t>(frames / 75 % 60);
    at[2] = static_cast<std::uint8_t>(frames % 75);
}

// Fills four bytes in either form, so callers can use the same offsets for both. The MSF form
// needs only three, hence the leading zero.
void putLba(std::uint8_t* at, std::uint32_t lba, bool msf)
{
    if (msf) {
        at[0] = 0;
        putMsf(at + 1, lba);
    } else {
        put32(at, lba);
    }
}

} // namespace

// Three cases set the disc and last-session states: overwriteable media, finalized discs and discs
// that can still take data. Disc status is 0 empty, 1 appendable, 2 finalized, 3 other; session
// state is 0 empty, 1 incomplete, 3 complete.
Sense Drive::readDiscInformation(const Command& c)
{
    const MediumFacts& facts = m_disc.facts();
    // The length field does not count its own two bytes, hence 32 for a 34-byte reply.
    std::uint8_t data[34] = {0, 32};
    int status = 0, lastSession = 0;
    std::uint32_t firstInLast = 1, lastInLast = 1;
    if (!facts.sequential) {
        // Only a DVD+RW that was never formatted reports itself as empty; the other overwriteable
        // media answer 3 whatever their format state.
        status = m_disc.medium == Medium::DvdPlusRw && !m_disc.formatted ? 0 : 3;
        lastSession = 3;
        // Background format status of a DVD+RW: 3 = complete.
        data[7] = static_cast<std::uint8_t>(m_disc.medium == Medium::DvdPlusRw && m_disc.formatted ? 3 : 0);
    } else if (m_disc.finalized) {
        status = 2;
        lastSession = 3;
        firstInLast = m_disc.firstTrackOfLastSession();
        lastInLast = static_cast<std::uint32_t>(m_disc.tracks.size());
    } else {
        status = m_disc.blank() ? 0 : 1;
        lastSession = m_disc.sessionOpen() ? 1 : 0;
        firstInLast = m_disc.firstTrackOfLastSession();
        // With no track open, the invisible track behind the recorded ones counts as the last: two
        // closed tracks give 3. An open track is already in the list, so nothing is added.
        lastInLast = static_cast<std::uint32_t>(m_disc.tracks.size()) + (m_disc.openTrack() ? 0 : 1);
    }
    // Disc status takes bits 0-1, session state bits 2-3 and erasable bit 4. A finalized CD-RW
    // gives 0x10 | 3 << 2 | 2 = 0x1E.
    data[2] = static_cast<std::uint8_t>((facts.erasable ? 0x10 : 0) | lastSession << 2 | status);
    data[3] = 1;
    const int sessions = facts.sequential ? m_disc.sessionCount() : 1;
    // Session count and track numbers are split: low bytes at 4 to 6, high bytes at 9 to 11.
    data[4] = static_cast<std::uint8_t>(sessions);
    data[9] = static_cast<std::uint8_t>(sessions >> 8);
    data[5] = static_cast<std::uint8_t>(firstInLast);
    data[10] = static_cast<std::uint8_t>(firstInLast >> 8);
    data[6] = static_cast<std::uint8_t>(lastInLast);
    data[11] = static_cast<std::uint8_t>(lastInLast >> 8);
    if (facts.cd) {
        if (!m_disc.finalized) {
            putLba(data + 16, m_disc.nextWritable(), true);
            putLba(data + 20, m_disc.capacity, true);
        } else {
            // A finalized CD has no next session to place, so both address fields are filled with
            // 0xFF.
            std::fill(data + 16, data + 24, 0xFF);
        }
    } else {
        put32(data + 20, m_disc.capacity);
    }
    reply(c, data, sizeof data);
    return kGood;
}

// Only lookup by track number (address type 1) is answered. Recorded tracks come from the list;
// the last unclosed track and the invisible one get their next writable address and free space
// worked out here.
Sense Drive::readTrackInformation(const Command& c)
{
    if ((c.cdb[1] & 3) != 1)
        return kInvalidField;
    const std::uint32_t number = c.be(2, 4);
    const MediumFacts& facts = m_disc.facts();
    const std::uint32_t recorded = static_cast<std::uint32_t>(m_disc.tracks.size());
    std::uint8_t data[36] = {0, 34};
    std::uint32_t trackNo = number, session = 1, start = 0, size = 0, nwa = 0, free = 0;
    bool nwaValid = false, blank = false;
    // Overwriteable media have one track covering the whole disc, known as 1 or 0xFF. The next
    // writable address stays 0, and size and free space are 0 until the disc is formatted.
    if (!facts.sequential) {
        if (number != 1 && number != 0xFF)
            return kInvalidField;
        trackNo = 1;
        size = m_disc.formatted ? m_disc.capacity : 0;
        free = size;
        // Covers closed tracks and any that are not the last. An unclosed last track is left to
        // the next branch, which knows its writable address.
        nwaValid = true;
    } else if (number >= 1 && number <= recorded && (m_disc.tracks[number - 1].closed || number != recorded)) {
        const Track& t = m_disc.tracks[number - 1];
        session = static_cast<std::uint32_t>(t.session);
        start = t.start;
        size = t.size;
    } else if ((number == 0xFF || number == recorded || number == recorded + 1) && !m_disc.finalized) {
        // The track being written, or the invisible one behind the recorded tracks.
        const Track* open = m_disc.openTrack();
        trackNo = open ? recorded : recorded + 1;
        session = static_cast<std::uint32_t>(m_disc.closedSessions + 1);
        nwa = m_disc.nextWritable();
        // A test write leaves the track list alone, so its progress has to come from the simulated
        // position.
        if (simulating() && m_simulatedTrack)
            nwa = m_simulatedNext;
        start = open ? open->start : nwa;
        size = open ? std::max(open->size, open->reserved) : 0;
        // In a reserved track the free space ends with the reservation: start 0, reserved 1000 and
        // next address 300 leave 700. Otherwise it runs to the disc's capacity, and the min()
        // keeps the unsigned subtraction from wrapping when the address is past the end.
        free = open && open->reserved ? open->start + open->reserved - nwa
                                      : m_disc.capacity - std::min(nwa, m_disc.capacity);
        if (!open)
            size = free;
        nwaValid = true;
        // Reserving space does not make a track non-blank; only written blocks do.
        blank = !open || open->size == 0;
    } else {
        return kInvalidField;
    }
    data[2] = static_cast<std::uint8_t>(trackNo);
    data[32] = static_cast<std::uint8_t>(trackNo >> 8);
    data[3] = static_cast<std::uint8_t>(session);
    data[33] = static_cast<std::uint8_t>(session >> 8);
    data[5] = facts.cd ? 0x04 : 0x07; // data track
    data[6] = static_cast<std::uint8_t>((blank ? 0x40 : 0) | (facts.sequential ? 0 : 0x80) | 0x01);
    // Bit 0 marks the next writable address as valid, bit 1 the last recorded address. The fields
    // below hold 0 when their bit is clear.
    data[7] = static_cast<std::uint8_t>((nwaValid ? 0x01 : 0) | (size && !blank ? 0x02 : 0));
    put32(data + 8, start);
    put32(data + 12, nwaValid ? nwa : 0);
    put32(data + 16, free);
    put32(data + 20, facts.sequential ? 0 : 16);
    put32(data + 24, size);
    put32(data + 28, size && !blank ? start + size - 1 : 0);
    reply(c, data, sizeof data);
    return kGood;
}

// Format 0 lists the tracks, format 1 the start of the last session, and format 2, for CDs only,
// the full TOC by session. Other formats are refused.
Sense Drive::readToc(const Command& c)
{
    const MediumFacts& facts = m_disc.facts();
    const int format = c.cdb[2] & 0x0F;
    const bool msf = c.cdb[1] & 0x02;
    std::vector<const Track*> tracks;
    // An open track with nothing written is left out, so a reservation alone does not show up in
    // the TOC.
    for (const Track& t : m_disc.tracks)
        if (t.closed || t.size)
            tracks.push_back(&t);
    if (tracks.empty())
        return kInvalidField; // nothing recorded yet
    // Starts with the four header bytes; the length in the first two is filled in once all entries
    // are appended.
    std::vector<std::uint8_t> data(4, 0);
    if (format == 0 || format == 1) {
        data[2] = 1;
        data[3] =
            static_cast<std::uint8_t>(format == 0 ? tracks.size() : static_cast<std::size_t>(m_disc.sessionCount()));
        auto entry = [&](int number, std::uint32_t lba) {
            std::uint8_t e[8] = {0, 0x14, static_cast<std::uint8_t>(number)};
            putLba(e + 4, lba, msf);
            data.insert(data.end(), e, e + 8);
        };
        if (format == 0) {
            for (std::size_t i = 0; i < tracks.size(); ++i)
                entry(static_cast<int>(i + 1), tracks[i]->start);
            // 0xAA is the lead-out entry and follows the last track, so a reader can get that
            // track's length from the difference of the two addresses.
            entry(0xAA, m_disc.recordedEnd());
        } else {
            const std::uint32_t first = m_disc.firstTrackOfLastSession();
            // The last session may start at a track that was skipped above, which puts the number
            // past the end of the list; the address is then 0.
            entry(static_cast<int>(first), first <= tracks.size() ? tracks[first - 1]->start : 0);
        }
    } else if (format == 2 && facts.cd) {
        data[2] = 1;
        const int lastSession = tracks.back()->session;
        data[3] = static_cast<std::uint8_t>(lastSession);
        for (int s = 1; s <= lastSession; ++s) {
            std::uint32_t first = 0, last = 0, end = 0;
            for (std::size_t i = 0; i < tracks.size(); ++i)
                if (tracks[i]->session == s) {
                    // Zero means no track found yet, so the first match sticks while last and end
                    // move on with each later track of the session.
                    first = first ? first : static_cast<std::uint32_t>(i + 1);
                    last = static_cast<std::uint32_t>(i + 1);
                    // The lead-out goes after the reserved space when that is larger than what was
                    // written.
                    end = tracks[i]->start + std::max(tracks[i]->size, tracks[i]->reserved);
                }
            // Each entry is 11 bytes. Points 0xA0 and 0xA1 carry a track number in byte 8, while
            // the lead-out 0xA2 and the track points carry an MSF address in bytes 8 to 10.
            auto entry = [&](std::uint8_t point, std::uint32_t pmin, const std::uint8_t* pmsf) {
                std::uint8_t e[11] = {static_cast<std::uint8_t>(s), 0x14, 0, point};
                if (pmsf)
                    std::copy(pmsf, pmsf + 3, e + 8);
                else
                    e[8] = static_cast<std::uint8_t>(pmin);
                data.insert(data.end(), e, e + 11);
            };
            std::uint8_t leadOut[3];
            putMsf(leadOut, end);
            entry(0xA0, first, nullptr);
            entry(0xA1, last, nullptr);
            entry(0xA2, 0, leadOut);
            // The test on t ends the loop at once for a session without tracks, where first is 0
            // and t - 1 would index outside the list.
            for (std::uint32_t t = first; t && t <= last; ++t) {
                std::uint8_t at[3];
                putMsf(at, tracks[t - 1]->start);
                entry(static_cast<std::uint8_t>(t), 0, at);
            }
        }
    } else {
        return kInvalidField;
    }
    // The length leaves out its own two bytes: a one-track format 0 reply has 4 + 8 + 8 = 20 bytes
    // and says 18.
    put16(&data[0], static_cast<std::uint32_t>(data.size() - 2));
    reply(c, data.data(), static_cast<std::uint32_t>(data.size()));
    return kGood;
}

// The reply holds the last readable address, not the block count: 1000 blocks give 999. With
// nothing readable it is 0, the same as for a single block.
Sense Drive::readCapacity(const Command& c)
{
    std::uint8_t data[8] = {};
    std::uint32_t end = m_disc.facts().sequential ? m_disc.recordedEnd() : (m_disc.formatted ? m_disc.capacity : 0);
    put32(data, end ? end - 1 : 0);
    put32(data + 4, 2048);
    reply(c, data, sizeof data);
    return kGood;
}

// The first descriptor gives the current capacity and state; those after it are the formats
// offered for this medium. CD, DVD-R and DVD+R get only the first.
Sense Drive::readFormatCapacities(const Command& c)
{
    const Medium m = m_disc.medium;
    std::vector<std::uint8_t> data(4, 0);
    // Eight bytes: block count, type byte, 24-bit parameter. The format type sits in the upper six
    // bits of the type byte, hence the shifts by 2 below and the matching right shift in
    // formatUnit.
    auto descriptor = [&](std::uint32_t blocks, std::uint8_t typeByte, std::uint32_t parameter) {
        std::uint8_t d[8] = {};
        put32(d, blocks);
        d[4] = typeByte;
        d[5] = static_cast<std::uint8_t>(parameter >> 16);
        d[6] = static_cast<std::uint8_t>(parameter >> 8);
        d[7] = static_cast<std::uint8_t>(parameter);
        data.insert(data.end(), d, d + 8);
    };
    const std::uint32_t cap = m_disc.capacity;
    const bool overwriteable = !m_disc.facts().sequential;
    // The current capacity: 2 formatted, 1 unformatted, 3 no format applies.
    descriptor(cap, overwriteable || m == Medium::BdR ? (m_disc.formatted ? 2 : 1) : 3, 2048);
    switch (m) {
    case Medium::DvdPlusRw: descriptor(cap, 0x26 << 2, 0); break;
    case Medium::DvdRam:
        descriptor(cap, 0x00 << 2, 2048);
        descriptor(cap, 0x01 << 2, 2048);
        break;
    case Medium::BdRe:
        descriptor(cap, 0x00 << 2, 16384);
        descriptor(cap, 0x30 << 2, 16384);
        break;
    case Medium::BdR:
        descriptor(cap, 0x00 << 2, 16384);
        descriptor(cap, 0x32 << 2, 16384);
        break;
    case Medium::DvdRwOverwrite:
        descriptor(cap, 0x10 << 2, 16);
        descriptor(cap, 0x15 << 2, 16);
        break;
    case Medium::DvdRwSequential:
        descriptor(cap, 0x15 << 2, 16);
        descriptor(cap, 0x10 << 2, 16);
        break;
    default: break;
    }
    // The list length excludes the four header bytes: DVD-RAM has three descriptors and so reports
    // 24.
    data[3] = static_cast<std::uint8_t>(data.size() - 4);
    reply(c, data.data(), static_cast<std::uint32_t>(data.size()));
    return kGood;
}

// Checks the range, applies the configured read errors, fetches from the backing file and works
// out how long the transfer should take. The time goes out through pace, which is left untouched
// when no read speed is set.
Sense Drive::read10(const Command& c, std::chrono::nanoseconds* pace)
{
    const std::uint32_t lba = c.be(2, 4);
    const std::uint32_t blocks = c.be(7, 2);
    const std::uint32_t readableEnd =
        m_disc.facts().sequential ? m_disc.recordedEnd() : (m_disc.formatted ? m_disc.capacity : 0);
    // The sum is taken in 64 bits, as a high LBA plus the count could wrap in 32 and pass the
    // test. The caller's buffer must also have room for all the blocks.
    if (static_cast<std::uint64_t>(lba) + blocks > readableEnd || c.dataLength < blocks * 2048u)
        return kLbaOutOfRange;
    // Signed 64-bit comparison, so a negative configured block number matches no read and leaves
    // that error switched off.
    auto within = [&](std::int64_t block) { return block >= lba && block < static_cast<std::int64_t>(lba) + blocks; };
    // Configured errors are answered before the backing file is touched, so the buffer stays as it
    // was.
    if (within(m_config.mediumErrorAt) || within(m_config.readErrorAt))
        return kUnrecoveredReadError;
    if (!backingIo(false, c.data, lba, blocks))
        return kUnrecoveredReadError;
    if (within(m_config.corruptReadAt)) {
        // A disc that reads back other bytes than were written, without an error.
        std::uint8_t* block = c.data + (m_config.corruptReadAt - lba) * 2048;
        // XOR with non-zero masks changes both bytes whatever they held. Only the caller's buffer
        // is altered; the backing file keeps the right data.
        block[0] ^= 0xA5;
        block[2047] ^= 0x5A;
    }
    if (m_config.readSpeedKBs) {
        // At 10000 KB/s, 32 blocks are 65536 bytes and take about 6.55 ms.
        const std::chrono::duration<double> transfer(blocks * 2048.0 / (m_config.readSpeedKBs * 1000.0));
        const Clock::time_point now = Clock::now();
        // A read that arrives before the previous one is due, or within the gap after it, is timed
        // from that due time, so reads queue one behind another. After a longer pause the clock
        // starts again from now.
        const Clock::time_point from = now <= m_readsDoneAt + kStreamingGap ? m_readsDoneAt : now;
        m_readsDoneAt = from + std::chrono::duration_cast<Clock::duration>(transfer);
        *pace = m_readsDoneAt - now;
    }
    return kGood;
}

} // namespace vdrive
