// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One SCSI command as the drive model sees it, and the sense data of its answer.

#include <cstdint>
#include <cstring>

namespace vdrive {

struct Sense {
    std::uint8_t key = 0, asc = 0, ascq = 0;
    bool progressValid = false;
    std::uint16_t progress = 0; // of 65536, for a format or blank under way
    bool ok() const { return key == 0 && asc == 0 && ascq == 0; }
};

inline constexpr Sense kGood{};
inline constexpr Sense kInvalidOpcode{5, 0x20, 0};
inline constexpr Sense kInvalidField{5, 0x24, 0};
inline constexpr Sense kLbaOutOfRange{5, 0x21, 0};
inline constexpr Sense kInvalidAddressForWrite{5, 0x21, 2};
inline constexpr Sense kNoMedium{2, 0x3A, 0};
inline constexpr Sense kNoMediumTrayOpen{2, 0x3A, 2};
inline constexpr Sense kBecomingReady{2, 0x04, 1};
inline constexpr Sense kLongWriteInProgress{2, 0x04, 8};
inline constexpr Sense kWriteError{3, 0x0C, 0};
inline constexpr Sense kUnrecoveredReadError{3, 0x11, 0};
inline constexpr Sense kWriteProtected{7, 0x27, 0};
inline constexpr Sense kIncompatibleMedium{5, 0x30, 5};
inline constexpr Sense kRemovalPrevented{5, 0x53, 2};
inline constexpr Sense kSessionFixationError{5, 0x72, 0};

struct Command {
    const std::uint8_t* cdb = nullptr;
    int cdbLength = 0;
    std::uint8_t* data = nullptr; // the transfer buffer, either direction
    std::uint32_t dataLength = 0;
    bool toDevice = false;
    std::uint32_t timeoutMs = 0;

    std::uint8_t op() const { return cdb[0]; }
    std::uint32_t be(int at, int bytes) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | cdb[at + i];
        return v;
    }
};

// Big-endian stores into a reply.
inline void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

// Copies a reply into the command's buffer, cut to the allocation length.
inline void reply(const Command& c, const std::uint8_t* bytes, std::uint32_t length)
{
    if (c.toDevice || !c.data)
        return;
    std::memcpy(c.data, bytes, length < c.dataLength ? length : c.dataLength);
}

} // namespace vdrive
