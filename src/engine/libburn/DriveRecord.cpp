// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/DriveRecord.h"

#include "engine/libburn/MediaEvents.h"
#include "platform/InertText.h"

#include <libburn/libburn.h>
#include <linux/cdrom.h>

#include <QSet>

#include <cstdio>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace engine::lb {

namespace {

// Addresses whose drive is held by some record (locked). libburn does not notice the same
// stdio file grabbed twice, and two records may exist for one address across a rescan.
QSet<QString>& heldAddresses()
{
    // One set for the whole process, without a lock of its own; the libburn lock protects it.
    // Entries are always the record's identity address, even when libburn was given the address of
    // an open target instead, so that two records for one recorder still collide.
    static QSet<QString> held;
    return held;
}

// For these profiles a "blank" status from libburn proves nothing about the content. 0x14 is left
// out although it shares its media type code with 0x13.
bool isOverwriteableProfile(int profile)
{
    return profile == 0x12 || profile == 0x13 || profile == 0x1A || profile == 0x43;
}

// Status BLANK with profile 0x1A becomes Overwriteable, which makes discFacts read the disc for
// data; with 0x11 it stays Blank and nothing is read. Any status not listed counts as Unready.
DiscState stateOf(burn::burn_disc_status status, int profile)
{
    switch (status) {
    case burn::BURN_DISC_BLANK: return isOverwriteableProfile(profile) ? DiscState::Overwriteable : DiscState::Blank;
    case burn::BURN_DISC_EMPTY: return DiscState::Empty;
    case burn::BURN_DISC_APPENDABLE: return DiscState::Appendable;
    case burn::BURN_DISC_FULL: return DiscState::Full;
    case burn::BURN_DISC_UNSUITABLE: return DiscState::Unsuitable;
    default: return DiscState::Unready;
    }
}

// Sums over the sessions: one with 1 track and one with 3 give 4. The session array belongs to the
// disc object, so that is freed only after the loop. Without a disc object the answer is 0, which
// layoutFor raises to 1.
int recordedTrackCount(burn::burn_drive* drive)
{
    burn::burn_disc* disc = burn::burn_drive_get_disc(drive);
    if (!disc)
        return 0;
    int sessionCount = 0;
    burn::burn_session** sessions = burn::burn_disc_get_sessions(disc, &sessionCount);
    int tracks = 0;
    for (int s = 0; s < sessionCount; ++s) {
        int n = 0;
        burn::burn_session_get_tracks(sessions[s], &n);
        tracks += n;
    }
    burn::burn_disc_free(disc);
    return tracks;
}

// An overwriteable disc's bytes, read through libburn, which holds the drive.
class DiscThroughLibburn final : public engine::DiscBytes {
public:
    DiscThroughLibburn(burn::burn_drive* drive, off_t formattedSize) : m_drive(drive)
    {
        // Reads beyond the readable capacity are refused: the medium ends there.
        int blocks = 0;
        // The sources are tried in order: readable capacity (1000 blocks give 2048000 bytes), then
        // the formatted size, then libburn's available space.
        if (burn::burn_get_read_capacity(drive, &blocks, 0) == 1 && blocks > 0)
            m_size = std::int64_t(blocks) * 2048;
        else if (formattedSize > 0)
            m_size = formattedSize;
        else
            m_size = burn::burn_disc_available_space(drive, nullptr);
    }
    std::int64_t size() const override { return m_size; }
    // A short read is a failure too: true means that all `length` bytes are in `out`.
    bool read(std::int64_t offset, char* out, std::int64_t length) override
    {
        off_t count = 0;
        // bit1: no message on a read error (it is an answer here, not a failure); bit2: no retries.
        return burn::burn_read_data(m_drive, offset, out, length, &count, 2 | 4) == 1 && count == length;
    }

private:
    burn::burn_drive* m_drive;
    std::int64_t m_size = 0;
};

// An unreadable target gets a finding of its own kind, so discFacts counts it as holding data.
// Only the Empty verdict ends in the default finding.
DiscFinding findingOf(const engine::TargetContent& content)
{
    switch (content.verdict) {
    case engine::TargetContent::Verdict::HoldsData: return {DiscFinding::Kind::Data, content.found};
    case engine::TargetContent::Verdict::Unreadable: return {DiscFinding::Kind::Unreadable, {}};
    case engine::TargetContent::Verdict::Empty: break;
    }
    return {};
}

// Asks the device node, because libburn's "empty" status does not tell an open tray from a closed
// one without a disc.
bool trayIsOpen(const QString& address)
{
    return probeDriveStatus(resolveNode(address).path).status == CDS_TRAY_OPEN;
}

} // namespace

// m_info is what marks the drive as held: it is set only by a successful grab and cleared whenever
// the drive is given up.
burn::burn_drive* DriveRecord::held() const
{
    return m_info ? m_info[0].drive : nullptr;
}

void DriveRecord::reportUnusable(const QString& reason)
{
    // Once per reason: the list is read again and again, and the same line each time says nothing new.
    if (reason == m_reportedReason)
        return;
    // Also the state behind refusalReason and refusalFinding. takeTarget clears it once a target
    // opens, so the same reason is printed again if it comes back later.
    m_reportedReason = reason;
    std::fprintf(stderr, "quorvel: the pseudo-recorder \"%s\" is not used: %s.\n",
                 platform::inertText(m_identity.path).toLocal8Bit().constData(),
                 platform::inertText(reason).toLocal8Bit().constData());
}

DiscFinding DriveRecord::refusalFinding() const
{
    // Recognised by its text, so the in-use reason must reach reportUnusable exactly as
    // kInUseReason spells it.
    if (m_reportedReason == QLatin1String(kInUseReason))
        return {DiscFinding::Kind::InUse, m_reportedReason};
    return {};
}

// True does not mean that m_target is set: for a missing file or the null device it stays empty
// and libburn gets the plain identity address. For a file or block device the target is opened
// here and libburn gets the address of that open target.
bool DriveRecord::takeTarget(QString* libburnAddress)
{
    const TargetLook look = lookAtTarget(m_identity.path);
    // Remembered for targetMoved, which compares it with a new look when there is no open target.
    m_targetKind = look.kind;
    *libburnAddress = m_identity.address;
    switch (look.kind) {
    case TargetKind::Refused: reportUnusable(look.reason); return false;
    case TargetKind::Missing:
    case TargetKind::NullDevice: return true; // libburn only looks at the path until a write starts
    case TargetKind::RegularFile:
    case TargetKind::BlockDevice: break;
    }
    QString reason;
    m_target = HeldTarget::open(m_identity.path, look.kind, &reason);
    if (!m_target) {
        reportUnusable(reason);
        return false;
    }
    m_reportedReason.clear();
    *libburnAddress = m_target->libburnAddress();
    return true;
}

// Compares device and inode of the path with those of the open descriptor. A file replaced under
// the same name has another inode and gives none. A block device reports the largest value, so
// that any length check against it passes. Needs m_target.
std::optional<std::int64_t> DriveRecord::heldTargetSizeAtPath() const
{
    struct stat now {};
    struct stat held {};
    if (::stat(m_identity.path.toLocal8Bit().constData(), &now) != 0 || ::fstat(m_target->fd(), &held) != 0 ||
        now.st_dev != held.st_dev || now.st_ino != held.st_ino)
        return std::nullopt;
    return S_ISREG(held.st_mode) ? std::int64_t(held.st_size) : std::numeric_limits<std::int64_t>::max();
}

bool DriveRecord::pathStillNamesTarget(std::int64_t bytes) const
{
    if (!isPseudo() || !m_target)
        return true; // an optical disc, or /dev/null
    const std::optional<std::int64_t> size = heldTargetSizeAtPath();
    // If the held file is 1000 bytes long and 2048 are asked for, the answer is false even though
    // the path still names it.
    return size && *size >= bytes;
}

// While a write runs the answer is false, so that acquire does not let go of a drive in use.
// Without an open target the kinds are compared: a path that was Missing and is now a regular file
// has moved.
bool DriveRecord::targetMoved() const
{
    if (!isPseudo() || m_writing)
        return false;
    if (!m_target)
        return lookAtTarget(m_identity.path).kind != m_targetKind;
    return !heldTargetSizeAtPath();
}

// On failure m_info stays null and the address is not marked as held; a target that takeTarget
// opened is left for the caller to drop.
burn::burn_drive* DriveRecord::grab(MessagePump& pump, const QString& address, bool load)
{
    SyncActivity activity(pump);
    QByteArray bytes = address.toLocal8Bit();
    burn::burn_drive_info* info = nullptr;
    if (burn::burn_drive_scan_and_grab(&info, bytes.data(), load ? 1 : 0) != 1 || !info) {
        activity.failed();
        if (info)
            burn::burn_drive_info_free(info);
        return nullptr;
    }
    m_info = info;
    heldAddresses().insert(m_identity.address);
    return m_info[0].drive;
}

// Needs a held drive, and callers must rule out a running write first. The drive pointer is read
// from m_info, so the release comes before the free. A pseudo-recorder is never ejected.
void DriveRecord::letGo(MessagePump& pump, bool eject)
{
    SyncActivity activity(pump);
    burn::burn_drive_release(m_info[0].drive, eject && !isPseudo() ? 1 : 0);
    burn::burn_drive_info_free(m_info);
    m_info = nullptr;
    heldAddresses().remove(m_identity.address);
    // Only now: libburn's drive refers to the target's descriptor by number.
    m_target.reset();
}

burn::burn_drive* DriveRecord::acquire(MessagePump& pump, bool load, bool* freshlyAcquired)
{
    if (freshlyAcquired)
        *freshlyAcquired = false;
    // letGo clears m_info, so both branches for a held drive are passed over and the path is
    // opened afresh below.
    if (m_info && targetMoved())
        letGo(pump, false); // look at what the path names now
    if (m_info && !load)
        return m_info[0].drive;
    if (m_info && load) {
        // Close the tray of a held drive: let it go and take it again with loading.
        if (m_writing)
            return m_info[0].drive;
        // The same drive object is released and grabbed again, so m_info stays valid on success.
        // If the second grab fails, the record no longer holds the drive and must drop the info
        // and the address.
        SyncActivity activity(pump);
        burn::burn_drive_release(m_info[0].drive, 0);
        if (burn::burn_drive_grab(m_info[0].drive, 1) != 1) {
            activity.failed();
            burn::burn_drive_info_free(m_info);
            m_info = nullptr;
            heldAddresses().remove(m_identity.address);
            return nullptr;
        }
        if (freshlyAcquired)
            *freshlyAcquired = true;
        return m_info[0].drive;
    }
    // This record holds nothing at this point, so a listed address belongs to another record.
    if (heldAddresses().contains(m_identity.address))
        return nullptr;
    QString address = m_identity.address;
    // Must come before the grab, as it decides which address libburn opens.
    if (isPseudo() && !takeTarget(&address))
        return nullptr;
    burn::burn_drive* drive = grab(pump, address, load);
    if (!drive) {
        m_target.reset();
        return nullptr;
    }
    if (freshlyAcquired)
        *freshlyAcquired = true;
    return drive;
}

// False only while writing; with nothing held there is nothing to do and the answer is true.
bool DriveRecord::release(MessagePump& pump, bool eject)
{
    if (m_writing)
        return false;
    if (m_info)
        letGo(pump, eject);
    return true;
}

bool DriveRecord::usable(MessagePump& pump, bool refresh)
{
    burn::burn_drive* drive = held();
    if (!drive || m_writing)
        return false;
    if (isPseudo()) {
        const int role = burn::burn_drive_get_drive_role(drive);
        return role == 2 || role == 3;
    }
    // A failed re-assessment is noted but does not decide the answer; the drive and disc status
    // below do. An empty drive passes, since only UNREADY and UNGRABBED are turned down.
    if (refresh) {
        SyncActivity activity(pump);
        if (burn::burn_drive_re_assess(drive, 0) != 1)
            activity.failed();
    }
    if (burn::burn_drive_get_status(drive, nullptr) != burn::BURN_DRIVE_IDLE)
        return false;
    const burn::burn_disc_status status = burn::burn_disc_get_status(drive);
    return status != burn::BURN_DISC_UNREADY && status != burn::BURN_DISC_UNGRABBED;
}

// An unformatted medium is answered without reading. Otherwise the formatted size found on the way
// serves as a fallback for the size of the disc to be read.
engine::TargetContent DriveRecord::opticalContent(burn::burn_drive* drive, MessagePump& pump)
{
    SyncActivity activity(pump);
    int formatStatus = 0;
    int formatCount = 0;
    off_t formattedSize = 0;
    unsigned blockSize = 0;
    // A medium that was never formatted cannot have anything recorded on it.
    if (burn::burn_disc_get_formats(drive, &formatStatus, &formattedSize, &blockSize, &formatCount) == 1 &&
        formatStatus == BURN_FORMAT_IS_UNFORMATTED)
        return engine::TargetContent::emptyTarget();
    DiscThroughLibburn disc(drive, formattedSize);
    return engine::checkDiscTarget(disc);
}

burn::burn_drive* DriveRecord::holdTargetForWrite(MessagePump& pump, QString* reason)
{
    burn::burn_drive* drive = held();
    // An optical drive or the null device has no target to create or check, so the held drive is
    // returned as it is.
    if (!drive || !isPseudo() || m_targetKind == TargetKind::NullDevice)
        return drive;
    const QString& path = m_identity.path;
    if (!m_target) {
        // Created before the drive is let go, so if this fails the record still holds what it
        // held.
        std::unique_ptr<HeldTarget> created = HeldTarget::create(path, reason);
        if (!created) {
            *reason = QStringLiteral("\"%1\" cannot be written: %2.").arg(path, *reason);
            return nullptr;
        }
        // From now on libburn is to write through the new descriptor, not to the path.
        letGo(pump, false);
        // The order matters: the address is read while `created` still owns the target, and
        // m_target is set only after letGo, which resets it.
        const QString address = created->libburnAddress();
        m_target = std::move(created);
        m_targetKind = TargetKind::RegularFile;
        drive = grab(pump, address, false);
        if (!drive) {
            m_target.reset();
            *reason = QStringLiteral("libburn could not open \"%1\".").arg(path);
            return nullptr;
        }
    }
    // Runs for a new file as well as for one opened earlier, and catches data that arrived after
    // the disc was last checked. An unreadable target is refused like one with data.
    const engine::TargetContent content = m_target->content();
    if (!content.empty()) {
        *reason = content.verdict == engine::TargetContent::Verdict::Unreadable
            ? QStringLiteral("\"%1\" could not be read, so nothing was written to it.").arg(path)
            : QStringLiteral("The disc is not empty: \"%1\" holds %2 that was not there when it was checked. "
                             "Nothing was written to it.")
                  .arg(path, content.found.isEmpty() ? QStringLiteral("data") : content.found);
        return nullptr;
    }
    return drive;
}

// Without a held drive the state is Unready, which layoutFor turns into no disc and no tracks.
DiscFacts DriveRecord::discFacts(MessagePump& pump)
{
    DiscFacts facts;
    facts.pseudoRecorder = isPseudo();
    burn::burn_drive* drive = held();
    if (!drive) {
        facts.state = DiscState::Unready;
        return facts;
    }
    const burn::burn_disc_status status = burn::burn_disc_get_status(drive);
    char profileName[80] = {};
    burn::burn_disc_get_profile(drive, &facts.profile, profileName);
    facts.state = stateOf(status, facts.profile);
    if (m_writing) {
        // Being written: never blank, and nothing may be read from it now.
        facts.holdsData = true;
        // Full makes layoutFor report recorded tracks only. recordedTracks is still 0 here, so it
        // shows one. For a pseudo-recorder, holdsData has the same effect.
        if (facts.state == DiscState::Blank || facts.state == DiscState::Overwriteable)
            facts.state = DiscState::Full;
        return facts;
    }
    facts.freeBytes = static_cast<std::int64_t>(burn::burn_disc_available_space(drive, nullptr));
    if (facts.pseudoRecorder) {
        // With no open target, as for a file that does not exist yet, the finding keeps its
        // default and the medium is reported as blank.
        if (m_target)
            facts.finding = findingOf(m_target->content());
        facts.holdsData = facts.finding.kind != DiscFinding::Kind::None;
        return facts;
    }
    if (facts.state == DiscState::Empty && trayIsOpen(m_identity.address))
        facts.finding.kind = DiscFinding::Kind::TrayOpen;
    // Only these discs are read for content; for the other states libburn's status decides.
    if (facts.state == DiscState::Overwriteable) {
        facts.finding = findingOf(opticalContent(drive, pump));
        facts.holdsData = facts.finding.kind != DiscFinding::Kind::None;
    }
    // Other states leave the count at 0, as layoutFor uses it only for these two.
    if (facts.state == DiscState::Appendable || facts.state == DiscState::Full)
        facts.recordedTracks = recordedTrackCount(drive);
    return facts;
}

} // namespace engine::lb
