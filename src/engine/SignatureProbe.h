// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// libblkid's probe of a medium, as wipefs runs it: every superblock (file systems, swap, RAID
// members, crypto headers, volume managers) and every partition table, by its magic, a damaged
// checksum still counting. The first signature found is enough: the medium holds data.

#include <QString>

#include <cstdint>

namespace engine {

struct Signature {
    enum class Result { None, Found, Failed };
    Result result = Result::Failed;
    QString name; // TYPE or PTTYPE: "ext4", "gpt", "linux_raid_member"
};

// Probes `size` bytes of the medium behind `fd` (seeking on it), the end of the medium included.
Signature probeSignatures(int fd, std::int64_t size);

// Where libblkid 2.38 reads, found by tracing every read of a probe (strace and
// LIBBLKID_DEBUG=lowprobe) over empty media of CD, DVD, DVD DL and BD sizes and over 25 GB media
// holding each kind the tests make: the furthest from the start is LUKS2's last secondary header
// (4 MiB + 512 bytes, read whenever no primary header is found); the furthest from the end is the
// Promise FastTrack anchor (3087 sectors, 1.51 MiB), then ZFS's last labels (766 KiB). No prober
// reads the middle at a fixed place. Reads that follow pointers from the start (a Windows NTFS's
// MFT, a FAT root directory for its label) may reach further, but only from a start that is not
// zeros, which the rule refuses anyway. A disc is read in these two regions, with margin, and
// probed as a sparse copy of the medium's size.
inline constexpr std::int64_t kProbeHeadBytes = 8 * 1024 * 1024;
inline constexpr std::int64_t kProbeTailBytes = 4 * 1024 * 1024;

} // namespace engine
