// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/TargetContent.h"

#include "engine/SignatureProbe.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

constexpr std::int64_t kReadChunk = 1024 * 1024;

// Word by word: a byte-wise test cost five times the read of a cached file.
bool allZero(const char* data, std::size_t size)
{
    static const char zeros[4096] = {};
    for (std::size_t at = 0; at < size; at += sizeof zeros) {
        const std::size_t length = std::min(sizeof zeros, size - at);
        if (std::memcmp(data + at, zeros, length) != 0)
            return false;
    }
    return true;
}

// Exactly `length` bytes at `offset`; false on an error or an end before them.
bool readExactly(int fd, std::int64_t offset, char* out, std::int64_t length)
{
    std::int64_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out + got, static_cast<std::size_t>(length - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

enum class Zeros { Yes, No, Unreadable };

Zeros rangeIsZero(int fd, std::int64_t from, std::int64_t to, std::vector<char>& buffer)
{
    for (std::int64_t at = from; at < to; at += kReadChunk) {
        const std::int64_t length = std::min(kReadChunk, to - at);
        if (!readExactly(fd, at, buffer.data(), length))
            return Zeros::Unreadable;
        if (!allZero(buffer.data(), static_cast<std::size_t>(length)))
            return Zeros::No;
    }
    return Zeros::Yes;
}

// Every data extent of a regular file, up to `size`: a hole reads as zeros without a read.
Zeros dataExtentsAreZero(int fd, std::int64_t size)
{
    std::vector<char> buffer(static_cast<std::size_t>(kReadChunk));
    std::int64_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
            return errno == ENXIO ? Zeros::Yes : Zeros::Unreadable; // ENXIO: only a hole is left
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0)
            return Zeros::Unreadable;
        const Zeros zeros = rangeIsZero(fd, data, std::min<std::int64_t>(hole, size), buffer);
        if (zeros != Zeros::Yes)
            return zeros;
        at = hole;
    }
    return Zeros::Yes;
}

Zeros edgesAreZero(int fd, std::int64_t size)
{
    std::vector<char> buffer(static_cast<std::size_t>(kReadChunk));
    const std::int64_t head = std::min(kDeviceZeroEdgeBytes, size);
    const Zeros start = rangeIsZero(fd, 0, head, buffer);
    if (start != Zeros::Yes)
        return start;
    return rangeIsZero(fd, std::max(head, size - kDeviceZeroEdgeBytes), size, buffer);
}

// xorriso's blank of an overwriteable disc that holds an ISO 9660 image (libisoburn's
// isoburn_invalidate_iso): it does not zero the start, it renames every volume descriptor
// ("CD001" to "CDXX1") and the UDF recognition sequence ("BEA01", "NSR0n", "TEA01") so that no
// program finds them again, and leaves the rest of the image where it was. The field treats such
// a disc as blank, and so does Quorvel when the start holds nothing before block 16 (where a
// hybrid image keeps its partition table), the renamed primary descriptor at block 16, and no
// descriptor after it that is still valid. libblkid then looks at the rest.
bool blankedByXorriso(const char* start)
{
    constexpr std::size_t block = 2048;
    // The primary volume descriptor's type (1) and its renamed identifier.
    constexpr char renamedPrimary[] = {'\x01', 'C', 'D', 'X', 'X', '1'};
    if (!allZero(start, 16 * block) || std::memcmp(start + 16 * block, renamedPrimary, sizeof renamedPrimary) != 0)
        return false;
    for (std::size_t at = 17 * block; at < static_cast<std::size_t>(kDiscZeroHeadBytes); at += block) {
        const char* id = start + at + 1;
        for (const char* valid : {"CD001", "BEA01", "NSR02", "NSR03", "TEA01", "BOOT2", "CDW02"})
            if (std::memcmp(id, valid, 5) == 0)
                return false;
    }
    return true;
}

TargetContent verdictOf(const Signature& signature)
{
    switch (signature.result) {
    case Signature::Result::Found: return TargetContent::holding(signature.name);
    case Signature::Result::Failed: return TargetContent::unreadable();
    case Signature::Result::None: break;
    }
    return TargetContent::emptyTarget();
}

TargetContent verdictOf(Zeros zeros)
{
    switch (zeros) {
    case Zeros::Yes: return TargetContent::emptyTarget();
    case Zeros::No: return TargetContent::holding();
    case Zeros::Unreadable: break;
    }
    return TargetContent::unreadable();
}

// A descriptor of its own on what `fd` is open on: libblkid and the walk over a file's extents
// seek, and the caller's offset is not theirs to move.
int ownDescriptor(int fd)
{
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

} // namespace

TargetContent checkFileTarget(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return TargetContent::unreadable();
    const bool device = S_ISBLK(st.st_mode);
    if (!device && !S_ISREG(st.st_mode))
        return TargetContent::unreadable();
    std::int64_t size = st.st_size;
    if (device) {
        std::uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0)
            return TargetContent::unreadable();
        size = static_cast<std::int64_t>(bytes);
    }
    if (size == 0)
        return TargetContent::emptyTarget();

    const int own = ownDescriptor(fd);
    if (own < 0)
        return TargetContent::unreadable();
    TargetContent verdict = verdictOf(probeSignatures(own, size));
    if (verdict.empty())
        verdict = verdictOf(device ? edgesAreZero(own, size) : dataExtentsAreZero(own, size));
    ::close(own);
    return verdict;
}

TargetContent checkDiscTarget(DiscBytes& disc)
{
    const std::int64_t size = disc.size();
    if (size < kDiscZeroHeadBytes)
        return TargetContent::unreadable();
    std::vector<char> buffer(static_cast<std::size_t>(kReadChunk));
    if (!disc.read(0, buffer.data(), kDiscZeroHeadBytes))
        return TargetContent::unreadable();
    // A start that is not zeros is data whatever the probe says; the probe still runs, to name it.
    const bool dataAtStart =
        !allZero(buffer.data(), static_cast<std::size_t>(kDiscZeroHeadBytes)) && !blankedByXorriso(buffer.data());

    // libblkid reads through a descriptor, and the drive is libburn's: the regions where the
    // signatures live are copied into a sparse file of the medium's size and probed there.
    const int copy = ::memfd_create("quorvel-disc-probe", MFD_CLOEXEC);
    if (copy < 0)
        return dataAtStart ? TargetContent::holding() : TargetContent::unreadable();
    auto copyRegion = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t at = from; at < to; at += kReadChunk) {
            const std::int64_t length = std::min(kReadChunk, to - at);
            if (!disc.read(at, buffer.data(), length))
                return false;
            if (allZero(buffer.data(), static_cast<std::size_t>(length)))
                continue; // the copy's hole reads the same
            if (::pwrite(copy, buffer.data(), static_cast<std::size_t>(length), at) != length)
                return false;
        }
        return true;
    };
    const std::int64_t head = std::min(kProbeHeadBytes, size);
    const std::int64_t tailStart = std::max(head, (size - kProbeTailBytes) / 2048 * 2048);
    const bool copied = ::ftruncate(copy, size) == 0 && copyRegion(0, head) && copyRegion(tailStart, size);
    TargetContent verdict = copied ? verdictOf(probeSignatures(copy, size)) : TargetContent::unreadable();
    ::close(copy);
    if (dataAtStart && verdict.verdict != TargetContent::Verdict::HoldsData)
        verdict = TargetContent::holding();
    return verdict;
}

} // namespace engine
