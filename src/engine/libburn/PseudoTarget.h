// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The file or block device behind a pseudo-recorder: what the path names, whether it may be
// written at all, and the open descriptor through which it is both checked and written.
//
// Nothing that holds data may be overwritten: a target counts as blank only when it is missing
// or passes the emptiness rule of engine/TargetContent.h. The check and the write use the same
// descriptor (libburn writes to "/dev/fd/N", which names it), so the target cannot be swapped in
// between; a block device is held with O_EXCL, which a mounted or otherwise claimed device refuses.
//
// Every target is also held with an exclusive flock(2), taken without waiting, for as long as it
// is open: another Quorvel (or any program that honours flock) cannot check or write it
// meanwhile, and finds it "in use". The kernel drops the lock with the last descriptor, however
// the holder ends.

#include "engine/TargetContent.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace engine::lb {

enum class TargetKind {
    Missing,     // nothing at the path (its folder exists): created when the write starts
    RegularFile, // a regular file, or a symbolic link to one
    BlockDevice, // a block device, or a symbolic link to one
    NullDevice,  // /dev/null: takes everything and holds nothing
    Refused,     // anything else: never written
};

// The reason of a target whose lock another program holds: the refusal says "in use".
extern const char* const kInUseReason;

struct TargetLook {
    TargetKind kind = TargetKind::Refused;
    QString reason; // why a refused target is not used
};

TargetLook lookAtTarget(const QString& path);

// A target opened for checking and writing. Closing it gives a block device back to others.
class HeldTarget {
public:
    ~HeldTarget();
    HeldTarget(const HeldTarget&) = delete;
    HeldTarget& operator=(const HeldTarget&) = delete;

    // Opens an existing file or block device; nullptr with *reason when it cannot be held
    // (a busy block device, a path that changed kind since it was looked at, no permission).
    static std::unique_ptr<HeldTarget> open(const QString& path, TargetKind kind, QString* reason);
    // Creates the file at a missing path; one that appeared meanwhile is opened as found.
    static std::unique_ptr<HeldTarget> create(const QString& path, QString* reason);

    int fd() const { return m_fd; }
    engine::TargetContent content() const;
    // The address under which libburn writes through this descriptor.
    QString libburnAddress() const;

private:
    explicit HeldTarget(int fd) : m_fd(fd) {}
    const int m_fd;
};

} // namespace engine::lb
