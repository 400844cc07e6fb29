#include "engine/libburn/DriveRecord.h"

#include <libburn/libburn.h>

#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::lb {

namespace {

// Addresses whose drive is held by some record (locked). libburn does not notice the same
// stdio file grabbed twice, and two records may exist for one address across a rescan.
QSet<QString>& heldAddresses()
{
    static QSet<QString> held;
    return held;
}

bool isOverwriteableProfile(int profile)
{
    return profile == 0x12 || profile == 0x13 || profile == 0x1A || profile == 0x43;
}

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

} // namespace

burn::burn_drive* DriveRecord::held() const
{
    return m_info ? m_info[0].drive : nullptr;
}

burn::burn_drive* DriveRecord::acquire(MessagePump& pump, bool load, bool* freshlyAcquired)
{
    if (freshlyAcquired)
        *freshlyAcquired = false;
    if (m_info && !load)
        return m_info[0].drive;
    if (m_info && load) {
        // Close the tray of a held drive: let it go and take it again with loading.
        if (m_writing)
            return m_info[0].drive;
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
    if (heldAddresses().contains(m_identity.address))
        return nullptr;
    SyncActivity activity(pump);
    QByteArray address = m_identity.address.toLocal8Bit();
    burn::burn_drive_info* info = nullptr;
    if (burn::burn_drive_scan_and_grab(&info, address.data(), load ? 1 : 0) != 1 || !info) {
        activity.failed();
        if (info)
            burn::burn_drive_info_free(info);
        return nullptr;
    }
    m_info = info;
    heldAddresses().insert(m_identity.address);
    if (freshlyAcquired)
        *freshlyAcquired = true;
    return m_info[0].drive;
}

bool DriveRecord::release(MessagePump& pump, bool eject)
{
    if (m_writing)
        return false;
    if (!m_info)
        return true;
    SyncActivity activity(pump);
    burn::burn_drive_release(m_info[0].drive, eject && !isPseudo() ? 1 : 0);
    burn::burn_drive_info_free(m_info);
    m_info = nullptr;
    heldAddresses().remove(m_identity.address);
    return true;
}

bool DriveRecord::pseudoTargetUsable() const
{
    struct stat st {};
    const QByteArray path = m_identity.path.toLocal8Bit();
    if (::stat(path.constData(), &st) != 0)
        return true; // created when the write starts
    // A folder cannot take an image, and a pipe or socket without a reader would stall the
    // write thread in open() beyond the reach of a cancel.
    return !S_ISDIR(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
}

bool DriveRecord::usable(MessagePump& pump, bool refresh)
{
    burn::burn_drive* drive = held();
    if (!drive || m_writing)
        return false;
    if (isPseudo()) {
        const int role = burn::burn_drive_get_drive_role(drive);
        return (role == 2 || role == 3) && pseudoTargetUsable();
    }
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

bool DriveRecord::pseudoHoldsData() const
{
    const QByteArray path = m_identity.path.toLocal8Bit();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return st.st_size > 0;
    if (!S_ISBLK(st.st_mode))
        return false; // /dev/null and other sequential targets hold nothing
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // cannot look: never take it for empty
    unsigned char block[2048] = {};
    const ssize_t n = ::pread(fd, block, sizeof block, 16 * 2048);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof block) && isVolumeDescriptor(block, sizeof block);
}

bool DriveRecord::opticalHoldsData(burn::burn_drive* drive, MessagePump& pump)
{
    SyncActivity activity(pump);
    unsigned char block[2048] = {};
    off_t count = 0;
    // bit1: no message on a read error (an unwritten block may not read); bit2: no retries.
    if (burn::burn_read_data(drive, 16 * 2048, reinterpret_cast<char*>(block), sizeof block, &count, 2 | 4) != 1)
        return false;
    return count == static_cast<off_t>(sizeof block) && isVolumeDescriptor(block, sizeof block);
}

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
        if (facts.state == DiscState::Blank || facts.state == DiscState::Overwriteable)
            facts.state = DiscState::Full;
        return facts;
    }
    facts.freeBytes = static_cast<std::int64_t>(burn::burn_disc_available_space(drive, nullptr));
    if (facts.pseudoRecorder) {
        facts.holdsData = pseudoHoldsData();
        return facts;
    }
    if (facts.state == DiscState::Overwriteable)
        facts.holdsData = opticalHoldsData(drive, pump);
    if (facts.state == DiscState::Appendable || facts.state == DiscState::Full)
        facts.recordedTracks = recordedTrackCount(drive);
    return facts;
}

} // namespace engine::lb
