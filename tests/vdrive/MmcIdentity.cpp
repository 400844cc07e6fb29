// SPDX-License-Identifier: GPL-2.0-or-later
// The drive's identity and abilities: INQUIRY, MODE SENSE, GET CONFIGURATION, READ BUFFER
// CAPACITY.

#include "Drive.h"

#include <algorithm>
#include <vector>

namespace vdrive {

namespace {

// Fixed-width INQUIRY text: short strings are padded with spaces, long ones cut off, and no
// terminating zero is written.
void putText(std::uint8_t* at, std::size_t width, const std::string& text)
{
    std::fill(at, at + width, ' ');
    std::copy_n(text.begin(), std::min(width, text.size()), at);
}

// Lists the profiles of each family, BD first and CD last. It also holds profiles that no entry in
// the media table has, such as 0x2B, so the list describes the drive and not the discs it can be
// given.
std::vector<int> profilesOf(unsigned families)
{
    std::vector<int> list;
    if (families & FamilyBd)
        list.insert(list.end(), {0x43, 0x41, 0x40});
    if (families & FamilyDvd)
        list.insert(list.end(), {0x2B, 0x1B, 0x1A, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10});
    if (families & FamilyCd)
        list.insert(list.end(), {0x0A, 0x09, 0x08});
    return list;
}

// Collects feature descriptors back to back in the byte form that GET CONFIGURATION sends, in the
// order they are added.
class FeatureList {
public:
    // Each descriptor is a four-byte header (code, flags, body length) followed by the body. Codes
    // 0 and 1 also get the persistent bit. The length is a single byte, so a body must stay under
    // 256 bytes; with all three families the profile list takes 15 * 4 = 60.
    void add(int code, bool current, std::vector<std::uint8_t> body)
    {
        // The offset must be taken before the resize, as it marks where the new descriptor begins.
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + 4 + body.size());
        put16(&m_bytes[at], static_cast<std::uint32_t>(code));
        m_bytes[at + 2] = static_cast<std::uint8_t>((code <= 1 ? 0x02 : 0) | (current ? 1 : 0));
        m_bytes[at + 3] = static_cast<std::uint8_t>(body.size());
        std::copy(body.begin(), body.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace

// Device type 5 is a CD/DVD drive and 0x80 marks the medium as removable. The additional length of
// 31 counts the bytes after the fifth: 36 - 5.
Sense Drive::inquiry(const Command& c)
{
    std::uint8_t data[36] = {0x05, 0x80, 0x05, 0x32, 31};
    putText(data + 8, 8, m_config.vendor);
    putText(data + 16, 16, m_config.product);
    putText(data + 32, 4, m_config.revision);
    reply(c, data, sizeof data);
    return kGood;
}

// Serves pages 0x2A, 0x01 and 0x05. The mask drops the page control bits, so a request for default
// or changeable values gets the current ones too.
Sense Drive::modeSense(const Command& c)
{
    std::vector<std::uint8_t> page;
    switch (c.cdb[2] & 0x3F) {
    case 0x2A: {
        // One write speed descriptor after the 32 bytes of the MMC-3 page.
        page.assign(36, 0);
        page[0] = 0x2A;
        // Page length without the two leading bytes: 36 - 2.
        page[1] = 34;
        const unsigned f = m_config.families;
        page[2] = static_cast<std::uint8_t>((f & FamilyCd ? 0x03 : 0) | (f & FamilyDvd ? 0x38 : 0));
        page[3] = static_cast<std::uint8_t>((f & FamilyCd ? 0x03 : 0) | (f & FamilyDvd ? 0x30 : 0) |
                                            (m_config.canSimulate ? 0x04 : 0));
        page[4] = 0x80; // buffer underrun protection
        // Tray loader that can eject and lock, and whether it is locked now.
        page[6] = static_cast<std::uint8_t>(0x29 | (m_disc.locked ? 0x02 : 0));
        put16(&page[12], m_bufferBytes / 1024);
        // A speed of 0 means no limit and is reported as the largest 16-bit value; higher settings
        // are capped there instead of being truncated to a wrong low number.
        const std::uint32_t speed = m_config.speedKBs ? std::min<std::uint32_t>(m_config.speedKBs, 0xFFFF) : 0xFFFF;
        put16(&page[18], speed);
        put16(&page[20], speed);
        put16(&page[28], speed);
        // One write speed descriptor is announced here, and its speed follows at byte 34.
        put16(&page[30], 1);
        put16(&page[34], speed);
        break;
    }
    case 0x01: page = {0x01, 10, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0}; break;
    case 0x05: {
        page.assign(52, 0);
        page[0] = 0x05;
        page[1] = 50;
        // Packs the fields the way modeSelect unpacks them, so a program reads back what it set.
        // Only these four fields are kept; other bits of the page come back as 0.
        page[2] = static_cast<std::uint8_t>((m_page05.bufferUnderrunFree ? 0x40 : 0) | (m_page05.testWrite ? 0x10 : 0) |
                                            m_page05.writeType);
        page[3] = static_cast<std::uint8_t>(m_page05.multiSession << 6);
        break;
    }
    default: return kInvalidField;
    }
    // An eight-byte header without block descriptors precedes the page. Its length field leaves
    // out its own two bytes, hence 6 plus the page: 42 for page 0x2A.
    std::vector<std::uint8_t> data(8, 0);
    put16(&data[0], static_cast<std::uint32_t>(6 + page.size()));
    data.insert(data.end(), page.begin(), page.end());
    reply(c, data.data(), static_cast<std::uint32_t>(data.size()));
    return kGood;
}

// Until m_readyAt has passed, the drive answers as if it were empty: no profile is current, and
// the features that depend on the disc are listed as not current.
Sense Drive::getConfiguration(const Command& c)
{
    const Medium medium = m_disc.present() && Clock::now() >= m_readyAt ? m_disc.medium : Medium::None;
    const int current = factsOf(medium).profile;
    const unsigned f = m_config.families;

    FeatureList features;
    std::vector<std::uint8_t> profiles;
    // Four bytes for each profile: the number, a current flag and a zero. With no disc, current is
    // 0, which is not in the list, so no entry is flagged.
    for (int p : profilesOf(f)) {
        profiles.insert(profiles.end(),
                        {static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p),
                         static_cast<std::uint8_t>(p == current ? 1 : 0), 0});
    }
    features.add(0x0000, true, profiles);
    features.add(0x0001, true, {0, 0, 0, 2, 1, 0, 0, 0}); // ATAPI
    const bool cd = factsOf(medium).cd;
    // A DVD-RW in overwrite mode is not counted here, so formatting one switches off the
    // sequential recording features.
    const bool dvdMinusR = medium == Medium::DvdR || medium == Medium::DvdRwSequential;
    const std::uint8_t testWrite = m_config.canSimulate ? 0x04 : 0;
    // Incremental streaming writing, with its link size: what DVD-R track-at-once needs.
    features.add(0x0021, cd || dvdMinusR, {0, 1, 1, 1, static_cast<std::uint8_t>(cd ? 7 : 16), 0, 0, 0});
    if (f & (FamilyDvd | FamilyBd)) {
        const bool formattable = medium == Medium::DvdPlusRw || medium == Medium::DvdRwOverwrite ||
            medium == Medium::DvdRwSequential || medium == Medium::DvdRam || medium == Medium::BdRe ||
            medium == Medium::BdR;
        features.add(0x0023, formattable, {0, 0, 0, 0, 0, 0, 0, 0});
    }
    if (f & FamilyCd) {
        features.add(0x002D, cd, {static_cast<std::uint8_t>(0x40 | testWrite | 0x02), 0, 0, 0});
        features.add(0x002E, cd, {static_cast<std::uint8_t>(0x40 | 0x20 | testWrite | 0x02), 0, 0, 0});
    }
    if (f & FamilyDvd)
        features.add(0x002F, dvdMinusR, {static_cast<std::uint8_t>(0x40 | 0x04 | 0x02), 0, 0, 0});

    std::vector<std::uint8_t> data(8, 0);
    data.insert(data.end(), features.bytes().begin(), features.bytes().end());
    // The length excludes its own four bytes but counts the other four of the header, so it is the
    // total size minus 4.
    put32(&data[0], static_cast<std::uint32_t>(data.size() - 4));
    put16(&data[6], static_cast<std::uint32_t>(current));
    reply(c, data.data(), static_cast<std::uint32_t>(data.size()));
    return kGood;
}

// Reports the buffer's total size and the part that is free at this moment. The fill is worked out
// from the clock, so the free space grows between writes without any command.
Sense Drive::readBufferCapacity(const Command& c)
{
    std::uint8_t data[12] = {0, 10};
    put32(data + 4, m_bufferBytes);
    put32(data + 8, m_bufferBytes - bufferFill(Clock::now()));
    reply(c, data, sizeof data);
    return kGood;
}

} // namespace vdrive
