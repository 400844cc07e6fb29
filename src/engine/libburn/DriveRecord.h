// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One recorder in a recorder helper: an optical drive, or a file-backed pseudo-recorder. The
// libburn drive object is taken (grabbed) when the command needs it and given back before the
// helper ends, so that a drive is not kept locked, its eject button keeps working and other
// programs can use it.
//
// Methods marked "locked" expect the libburn lock to be held.

#include "engine/libburn/DiscLayout.h"
#include "engine/libburn/MessagePump.h"
#include "engine/libburn/PseudoTarget.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace burn {
struct burn_drive;
struct burn_drive_info;
} // namespace burn

namespace engine::lb {

enum class DriveKind { Optical, Pseudo };

struct DriveIdentity {
    DriveKind kind = DriveKind::Optical;
    QString address; // libburn's address: "/dev/sr0" or "stdio:/path"
    QString path;    // pseudo-recorders: the file
    QString name;
    bool writesPrimary = false;   // DVD and BD media (pseudo-recorders: yes)
    bool writesSecondary = false; // CD media
};

class DriveRecord {
public:
    DriveRecord(DriveIdentity identity, std::int32_t index) : m_identity(std::move(identity)), m_index(index) {}
    ~DriveRecord() = default;
    DriveRecord(const DriveRecord&) = delete;
    DriveRecord& operator=(const DriveRecord&) = delete;

    const DriveIdentity& identity() const { return m_identity; }
    std::int32_t index() const { return m_index; }
    bool isPseudo() const { return m_identity.kind == DriveKind::Pseudo; }

    // locked: grabs the drive unless held; `load` closes the tray first. nullptr on failure.
    burn::burn_drive* acquire(MessagePump& pump, bool load, bool* freshlyAcquired = nullptr);
    // locked: the held drive, or nullptr.
    burn::burn_drive* held() const;
    // locked: gives the drive back (ejecting the disc if asked). Refused while writing.
    bool release(MessagePump& pump, bool eject);
    // locked: true while a write of the engine uses the drive.
    bool writing() const { return m_writing; }
    void setWriting(bool on) { m_writing = on; }

    // locked, drive held: whether the drive can be used now (see IsUnitReady).
    bool usable(MessagePump& pump, bool refresh);
    // locked, drive held: the facts about the disc.
    DiscFacts discFacts(MessagePump& pump);
    // locked, drive held, just before a write: a pseudo-recorder's target is created (when
    // missing) and checked once more on the descriptor that libburn is to write through. The
    // drive to write with, or nullptr with *reason.
    burn::burn_drive* holdTargetForWrite(MessagePump& pump, QString* reason);
    // locked: a held pseudo-recorder's target descriptor (what libburn writes through), or -1;
    // and what the target is.
    int targetDescriptor() const { return m_target ? m_target->fd() : -1; }
    TargetKind targetKind() const { return m_targetKind; }
    // locked: whether a held pseudo-recorder's path still names the file or device that was
    // written, at least `bytes` long: a copy deleted, renamed or replaced meanwhile is gone.
    bool pathStillNamesTarget(std::int64_t bytes) const;
    // locked: why a pseudo-recorder could not be taken the last time.
    const QString& refusalReason() const { return m_reportedReason; }
    // locked: the same as a finding: InUse when another program holds the target's lock.
    DiscFinding refusalFinding() const;

private:
    burn::burn_drive* grab(MessagePump& pump, const QString& address, bool load);
    void letGo(MessagePump& pump, bool eject);
    // A pseudo-recorder: opens what the path names now, or says on standard error why not.
    bool takeTarget(QString* libburnAddress);
    // A held pseudo-recorder whose path names something else now (deleted, replaced, created).
    bool targetMoved() const;
    // The held target's size when its path still names it (a block device: no limit), else none.
    std::optional<std::int64_t> heldTargetSizeAtPath() const;
    engine::TargetContent opticalContent(burn::burn_drive* drive, MessagePump& pump);
    void reportUnusable(const QString& reason);

    const DriveIdentity m_identity;
    const std::int32_t m_index;
    burn::burn_drive_info* m_info = nullptr; // locked
    bool m_writing = false;                  // locked
    // Pseudo-recorders (locked): what the path named when the drive was taken, and the open
    // target for a file or block device.
    TargetKind m_targetKind = TargetKind::Missing;
    std::unique_ptr<HeldTarget> m_target;
    QString m_reportedReason;
};

} // namespace engine::lb
