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

// Where libblkid 2.38 reads on a medium with 2048-byte blocks, found by tracing every read of a
// probe over media of 4.7 GB and 25 GB, empty and holding each kind the tests make (see
// docs/emptiness.md): the furthest read from the start is the VMFS volume's magic at 2 MiB and
// LUKS2's last secondary header at 4 MiB; the furthest from the end are the RAID controllers'
// anchors (Promise FastTrack, up to 3087 sectors before it) and ZFS's two last labels (512 KiB).
// A disc is read in these two regions only, with margin, and probed as a sparse copy.
inline constexpr std::int64_t kProbeHeadBytes = 8 * 1024 * 1024;
inline constexpr std::int64_t kProbeTailBytes = 4 * 1024 * 1024;

} // namespace engine
