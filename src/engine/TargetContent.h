// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Whether a target may be written: the one rule for every kind of target Quorvel writes over
// (a pseudo-recorder's file or block device, an overwriteable optical disc). Nothing that holds
// data may be overwritten, so a target counts as empty only when all of these hold:
//
// - libblkid, the probe that wipefs, mount and udev use, finds no file system, partition table,
//   RAID member or crypto header anywhere it looks, the end of the medium included;
// - a regular file: every data extent reads back as zeros (holes cost nothing);
// - a block device: its first and its last MiB read back as zeros;
// - an overwriteable disc: its first 64 KiB read back as zeros, or hold no more than what
//   xorriso's blank leaves of an ISO 9660 image (its volume descriptors renamed). The field's
//   "fast blank" invalidates such a disc at its start, so a disc blanked that way stays usable;
//   every signature further in is libblkid's to find.
//
// A read that fails means "not empty": what cannot be read cannot be shown to be empty.

#include <QString>

#include <cstdint>

namespace engine {

struct TargetContent {
    enum class Verdict { Empty, HoldsData, Unreadable };
    Verdict verdict = Verdict::Unreadable;
    // What libblkid named ("btrfs", "gpt", "linux_raid_member"); empty when it named nothing,
    // as for bytes that no probe knows.
    QString found;

    bool empty() const { return verdict == Verdict::Empty; }
    static TargetContent emptyTarget() { return {Verdict::Empty, {}}; }
    static TargetContent holding(const QString& found = {}) { return {Verdict::HoldsData, found}; }
    static TargetContent unreadable() { return {Verdict::Unreadable, {}}; }
};

// How much of an overwriteable disc's start must read back as zeros.
inline constexpr std::int64_t kDiscZeroHeadBytes = 64 * 1024;
// How much of a block device's start and of its end must read back as zeros.
inline constexpr std::int64_t kDeviceZeroEdgeBytes = 1024 * 1024;

// The bytes of a disc, however they are reached (libburn holds an optical drive).
class DiscBytes {
public:
    virtual ~DiscBytes() = default;
    // The whole medium, in bytes: where libblkid looks for what lives at the end.
    virtual std::int64_t size() const = 0;
    // Exactly `length` bytes from `offset` (both multiples of 2048); false when any of them
    // cannot be read.
    virtual bool read(std::int64_t offset, char* out, std::int64_t length) = 0;
};

// A regular file or a block device, through a descriptor open for reading; reads through a
// descriptor of its own, so that the caller's offset stays where it was.
TargetContent checkFileTarget(int fd);
// An overwriteable optical disc: its first 64 KiB, then libblkid on the regions of its start
// and end where the signatures it knows live (SignatureProbe.h says which), never the whole disc.
TargetContent checkDiscTarget(DiscBytes& disc);

} // namespace engine
