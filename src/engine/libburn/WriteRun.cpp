// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/WriteRun.h"

#include "engine/FileIdentity.h"

#include "engine/Sha256.h"
#include "engine/libburn/BufferedImageSource.h"
#include "engine/libburn/LibburnMessages.h"
#include "engine/libburn/LibburnRuntime.h"
#include "engine/libburn/WriteErrors.h"

#include <libburn/libburn.h>

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace engine::lb {

namespace {

// How long a failed write waits for the other candidates of its messages to show whether the
// messages are theirs (a failing libburn write stops within milliseconds).
constexpr auto kAttributionGrace = std::chrono::seconds(2);
// How long libburn's thread may linger after the drive went idle. Its failure path sleeps half a
// second; the limit only matters if the announcement of its end is missed.
constexpr auto kLingerWithoutNumber = std::chrono::milliseconds(1500);
constexpr auto kLingerLimit = std::chrono::seconds(15);
constexpr std::int64_t kBlock = 2048;
// libburn's closing word after any failed write: says nothing when a specific message exists.
constexpr int kBurnRunFailedCode = 0x2010b;
// Output chunk for pseudo-recorders: fewer, larger write(2) calls than the default 32 KiB.
constexpr int kPseudoOutputChunk = 64 * 1024;
// Verify: how much one read asks for (optical: 32 blocks, what libburn reads in one command
// anyway), and how long one poll may read before the helper looks at its input again.
constexpr std::int64_t kVerifyReadOptical = 32 * kBlock;
constexpr std::int64_t kVerifyReadPseudo = 1024 * 1024;
constexpr auto kVerifySlice = std::chrono::milliseconds(40);

bool isClosingState(burn::burn_drive_status s)
{
    return s == burn::BURN_DRIVE_CLOSING_TRACK || s == burn::BURN_DRIVE_CLOSING_SESSION ||
        s == burn::BURN_DRIVE_WRITING_LEADOUT;
}

bool isWritingState(burn::burn_drive_status s)
{
    return s == burn::BURN_DRIVE_WRITING || s == burn::BURN_DRIVE_WRITING_SYNC;
}

} // namespace

WriteRun::WriteRun(WriteSettings settings, QString imagePath, std::shared_ptr<DriveRecord> drive,
                   std::shared_ptr<RunControl> control, SourcePolicy policy)
    : m_settings(settings), m_imagePath(std::move(imagePath)), m_drive(std::move(drive)), m_control(std::move(control)),
      m_policy(policy)
{
}

WriteRun::~WriteRun()
{
    // Reached only after libburn let go of the job: the engine waits for every write to end.
    freeJob();
    if (m_verifyImageFd >= 0)
        ::close(m_verifyImageFd);
    if (m_imageFd >= 0)
        ::close(m_imageFd);
}

void WriteRun::freeJob()
{
    if (m_opts)
        burn::burn_write_opts_free(m_opts);
    if (m_disc)
        burn::burn_disc_free(m_disc);
    m_opts = nullptr;
    m_disc = nullptr;
}

void WriteRun::markEnded(MessagePump& pump, ActivityOutcome outcome)
{
    m_outcome = outcome;
    pump.end(m_activity, outcome);
    m_endedAt = Clock::now();
    m_phase = Phase::Ended;
}

void WriteRun::refuse(MessagePump& pump, const QString& text)
{
    m_activity = pump.begin();
    m_ownError = text;
    pump.attribution().markExplained(m_activity);
    markEnded(pump, ActivityOutcome::Failed);
}

void WriteRun::failStart(MessagePump& pump, const QString& text)
{
    m_ownError = text;
    pump.attribution().markExplained(m_activity);
    freeJob();
    markEnded(pump, ActivityOutcome::Failed);
}

void WriteRun::start(MessagePump& pump)
{
    m_activity = pump.begin();
    auto fail = [&](const QString& text) { failStart(pump, text); };
    if (m_control->cancel.load()) {
        markEnded(pump, ActivityOutcome::Cancelled);
        return;
    }
    const DriveIdentity& id = m_drive->identity();
    if (m_drive->writing()) {
        fail(QStringLiteral("The recorder is busy with another write."));
        return;
    }
    burn::burn_drive* drive = m_drive->acquire(pump, false);
    if (!drive || !m_drive->usable(pump, false)) {
        fail(m_drive->isPseudo() ? QStringLiteral("The pseudo-recorder \"%1\" cannot be used: %2.")
                                       .arg(id.path, m_drive->refusalReason())
                 : drive ? QStringLiteral("The recorder is not ready.")
                         : QStringLiteral("The recorder cannot be opened. Another program may be using it."));
        return;
    }
    if (!m_drive->isPseudo()) {
        // The disc check ran in another process, and a disc may have been changed since: the
        // write looks again at the disc it is about to write.
        const DiscLayout layout = layoutFor(m_drive->discFacts(pump));
        if (layout.tracks.size() != 1 || !layout.tracks.front().blank) {
            fail(QStringLiteral("The disc is not empty (it was changed after it was checked); nothing was written."));
            return;
        }
    }
    QString error;
    OpenedImage image = openImage(m_imagePath, &error);
    if (image.fd < 0) {
        fail(error);
        return;
    }
    m_imageBlocks = (image.size + kBlock - 1) / kBlock;
    m_imageBytes = image.size;
    m_imageFd = ::fcntl(image.fd, F_DUPFD_CLOEXEC, 0);
    if (m_settings.verify && !m_settings.testWrite)
        m_verifyImageFd = ::fcntl(image.fd, F_DUPFD_CLOEXEC, 0);
    if (m_settings.computeDigest)
        m_digest = std::make_shared<BackgroundSha256>(image.size);

    // libburn opens a pseudo-recorder's target only inside its write thread, where a refusal
    // would reach the program as an anonymous message, and the target may have changed since
    // the disc check: it is taken and checked here, on the descriptor libburn then writes to.
    drive = m_drive->holdTargetForWrite(pump, &error);
    if (!drive) {
        ::close(image.fd);
        fail(error);
        return;
    }
    if (needsFormatting(drive)) {
        // libburn refuses to write a BD-RE that was never formatted: format it first (to the
        // default size, with spare areas), which the program shows as preparing the recorder.
        m_preparedImage = image;
        m_drive->setWriting(true);
        m_phase = Phase::Formatting;
        burn::burn_disc_format(drive, 0, 3 << 1);
        return;
    }
    launchChecked(pump, drive, image);
}

bool WriteRun::needsFormatting(burn::burn_drive* drive) const
{
    if (m_drive->isPseudo() || m_settings.testWrite)
        return false;
    int profile = 0;
    char name[80] = {};
    burn::burn_disc_get_profile(drive, &profile, name);
    int status = 0;
    int count = 0;
    off_t size = 0;
    unsigned blockSize = 0;
    return profile == 0x43 && burn::burn_disc_get_formats(drive, &status, &size, &blockSize, &count) == 1 &&
        status == BURN_FORMAT_IS_UNFORMATTED;
}

void WriteRun::pollFormatting(MessagePump& pump)
{
    burn::burn_drive* drive = m_drive->held();
    if (burn::burn_drive_get_status(drive, nullptr) != burn::BURN_DRIVE_IDLE)
        return;
    m_drive->setWriting(false);
    const OpenedImage image = std::exchange(m_preparedImage, OpenedImage{});
    if (m_control->cancel.load()) {
        ::close(image.fd);
        markEnded(pump, ActivityOutcome::Cancelled);
        return;
    }
    SyncActivity refresh(pump);
    if (burn::burn_drive_re_assess(drive, 0) != 1)
        refresh.failed();
    if (needsFormatting(drive)) {
        ::close(image.fd);
        failStart(pump, QStringLiteral("The disc could not be formatted, so it cannot be written."));
        return;
    }
    launchChecked(pump, drive, image);
}

void WriteRun::launchChecked(MessagePump& pump, burn::burn_drive* drive, OpenedImage image)
{
    auto fail = [&](const QString& text) { failStart(pump, text); };
    // libburn does not compare the track with the capacity; an oversized image would fail
    // only at the end of the disc.
    const std::int64_t freeBlocks = static_cast<std::int64_t>(burn::burn_disc_available_space(drive, nullptr)) / kBlock;
    if (freeBlocks < m_imageBlocks) {
        ::close(image.fd);
        fail(QStringLiteral("The image needs %1 blocks of 2048 bytes, but the disc has only %2 free.")
                 .arg(m_imageBlocks)
                 .arg(freeBlocks));
        return;
    }
    if (!launch(pump, drive, image))
        fail(m_ownError);
}

burn::burn_source* WriteRun::trackSource(OpenedImage image)
{
    const SourceKind kind = m_drive->isPseudo() ? m_policy.pseudo : m_policy.optical;
    if (kind == SourceKind::Plain)
        return createImageSource(image, m_imagePath, m_fault, m_digest);
    return createBufferedImageSource(image, m_imagePath, m_fault, static_cast<std::size_t>(m_policy.fifoBytes),
                                     m_digest);
}

bool WriteRun::launch(MessagePump& pump, burn::burn_drive* drive, OpenedImage image)
{
    burn::burn_source* source = trackSource(image);
    if (!source) {
        m_ownError = QStringLiteral("Out of memory while preparing the write.");
        return false;
    }
    m_disc = burn::burn_disc_create();
    burn::burn_session* session = burn::burn_session_create();
    burn::burn_disc_add_session(m_disc, session, BURN_POS_END);
    burn::burn_track* track = burn::burn_track_create();
    // One data track; the image's last block, if not whole, is padded with zeros.
    burn::burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    const bool sourceSet = burn::burn_track_set_source(track, source) == burn::BURN_SOURCE_OK;
    burn::burn_source_free(source);
    burn::burn_session_add_track(session, track, BURN_POS_END);
    burn::burn_track_free(track);
    burn::burn_session_free(session);
    if (!sourceSet) {
        m_ownError = QStringLiteral("libburn did not accept the image as a track source.");
        return false;
    }

    m_opts = burn::burn_write_opts_new(drive);
    burn::burn_multi_caps* caps = nullptr;
    burn::burn_disc_get_multi_caps(drive, burn::BURN_WRITE_NONE, &caps, 0);
    const bool canSimulate = caps && caps->might_simulate;
    const bool canStayOpen = caps && caps->multi_session;
    burn::burn_disc_free_multi_caps(&caps);

    if (m_settings.testWrite) {
        if (!canSimulate) {
            // A test write that really wrote would spend the disc.
            m_ownError = QStringLiteral("The recorder cannot test-write this kind of disc.");
            return false;
        }
        burn::burn_write_opts_set_simulate(m_opts, 1);
    }
    // Leaving the disc open for more sessions is possible only where the medium allows it;
    // elsewhere (overwriteable media, pseudo-recorders) the disc is complete as written.
    burn::burn_write_opts_set_multi(m_opts, !m_settings.finalize && canStayOpen ? 1 : 0);
    burn::burn_write_opts_set_underrun_proof(m_opts, m_settings.underrunProtection ? 1 : 0);
    if (!m_drive->isPseudo()) {
        // The drive's maximum, not whatever speed the last program left set.
        burn::burn_drive_set_speed(drive, 0, 0);
    }
    if (m_drive->isPseudo()) {
        // Write at full speed and force the data to the storage once, at the end.
        burn::burn_write_opts_set_stdio_fsync(m_opts, 1);
        burn::burn_write_opts_set_dvd_obs(m_opts, kPseudoOutputChunk);
    }
    char reasons[BURN_REASONS_LEN] = {};
    if (burn::burn_write_opts_auto_write_type(m_opts, m_disc, reasons, 0) == burn::BURN_WRITE_NONE) {
        m_ownError =
            QStringLiteral("libburn cannot write this disc: %1").arg(QString::fromLocal8Bit(reasons).simplified());
        return false;
    }
    if (!m_drive->isPseudo()) {
        // Where the track is to start, for the verify: 0 on the blank discs the engine writes,
        // but asked of the drive all the same.
        int lba = 0;
        int nwa = 0;
        if (burn::burn_disc_track_lba_nwa(drive, m_opts, 0, &lba, &nwa) > 0 && nwa > 0)
            m_trackStartBlock = nwa;
    }
    m_drive->setWriting(true);
    m_phase = Phase::Writing;
    m_driveNumber = libburnDriveNumber(drive);
    m_startSequence = pump.sequence();
    // Refused parameters start no thread; the first poll then sees the drive idle and
    // the job failed, with libburn's reasons in the queue.
    burn::burn_disc_write(m_opts, m_disc);
    return true;
}

void WriteRun::emitStatus(std::vector<EngineEvent>& events, std::int32_t code, int percent, int written, int total)
{
    EngineEvent e;
    e.status.lImageID = m_settings.imageId;
    e.status.status = code;
    e.status.nImageProgress = static_cast<std::int16_t>(percent);
    e.status.lImageBlocksWritten = written;
    e.status.lImageTotalBlocks = total;
    e.status.nCurrentTrack = 1;
    e.status.nTrackCount = 1;
    e.status.nTrackProgress = static_cast<std::int16_t>(percent);
    e.status.lTrackBlocksWritten = written;
    e.status.lTrackTotalBlocks = total;
    e.control = m_control;
    events.push_back(std::move(e));
}

void WriteRun::endWhenThreadGone(MessagePump& pump, Clock::time_point now)
{
    const auto lingering = now - m_idleAt;
    const bool gone = m_driveNumber >= 0
        ? pump.writeThreadEnded(m_driveNumber, m_startSequence)
        : (m_idleOutcome == ActivityOutcome::Succeeded || lingering >= kLingerWithoutNumber);
    if (!gone && lingering < kLingerLimit)
        return;
    const bool succeeded = m_idleOutcome == ActivityOutcome::Succeeded;
    m_result.bytesWritten = m_settings.testWrite ? 0
        : succeeded                              ? m_imageBytes
                                                 : std::min(m_lastSector * kBlock, m_imageBytes);
    // /dev/null keeps nothing to read back: a write there is a dry run, and it is not verified.
    const bool verify = succeeded && m_settings.verify && !m_settings.testWrite && m_verifyImageFd >= 0 &&
        m_drive->targetKind() != TargetKind::NullDevice;
    if (!verify)
        markEnded(pump, m_idleOutcome);
    freeJob();
    m_drive->setWriting(false);
    {
        // What libburn knows about the disc dates from before the write. The verify needs this
        // too: burn_read_data refuses to read past the read capacity libburn took when it
        // assessed the (then blank) disc.
        SyncActivity refresh(pump);
        if (burn::burn_drive_re_assess(m_drive->held(), 0) != 1)
            refresh.failed();
    }
    if (verify)
        m_phase = Phase::VerifyReady;
}

void WriteRun::poll(MessagePump& pump, std::vector<EngineEvent>& events)
{
    if (m_phase == Phase::Formatting)
        pollFormatting(pump);
    if (m_phase == Phase::Lingering)
        endWhenThreadGone(pump, Clock::now());
    if (m_phase == Phase::VerifyReady || m_phase == Phase::Verifying)
        pollVerify(pump, events);
    if (m_phase != Phase::Writing)
        return;
    burn::burn_drive* drive = m_drive->held();
    burn::burn_progress progress{};
    const burn::burn_drive_status state = burn::burn_drive_get_status(drive, &progress);
    if (state == burn::BURN_DRIVE_IDLE) {
        // A write that failed between two polls (a full file system) leaves libburn's count of
        // the sectors it wrote where it stopped: the bytes written say so, not the last poll.
        if (progress.sectors > 0)
            m_lastSector = std::max<std::int64_t>(m_lastSector, progress.sector);
        const bool wroteWell = burn::burn_drive_wrote_well(drive) == 1;
        m_idleOutcome = ActivityOutcome::Failed;
        if (m_fault->has())
            pump.attribution().markSourceFault(m_activity);
        else if (wroteWell && m_fault->deliveredAll())
            m_idleOutcome = ActivityOutcome::Succeeded;
        else if (m_control->cancel.load())
            m_idleOutcome = ActivityOutcome::Cancelled;
        m_idleAt = Clock::now();
        m_phase = Phase::Lingering;
        endWhenThreadGone(pump, m_idleAt);
        return;
    }
    if (m_control->cancel.load()) {
        // libburn takes a cancel only while reading or writing: repeat it until it does.
        burn::burn_drive_cancel(drive);
    }

    const int total = progress.sectors > 0 ? progress.sectors : static_cast<int>(m_imageBlocks);
    std::int32_t code = 0;
    if (isWritingState(state) && progress.sectors > 0) {
        m_sawData = true;
        m_lastSector = std::max<std::int64_t>(m_lastSector, progress.sector);
        code = progress.sector >= progress.sectors - 1 ? WriteStatusClosingTrack : WriteStatusWriting;
    } else if (m_sawData && (isClosingState(state) || isWritingState(state))) {
        // libburn resets the sector count when the session closes.
        code = WriteStatusClosingTrack;
    }
    // A write that moves on is not the author of a failure message queued before.
    const std::int64_t counter =
        (static_cast<std::int64_t>(std::max(0, progress.sector)) << 2) | (code == WriteStatusClosingTrack ? 1 : 0);
    if (counter > m_lastCounter) {
        if (m_lastCounter >= 0)
            pump.noteProgress(m_activity);
        m_lastCounter = counter;
    }
    if (code == WriteStatusWriting) {
        const int percent = static_cast<int>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(progress.sector) * 100 / std::max(1, progress.sectors), 0, 100));
        if (m_lastCode != WriteStatusWriting || percent != m_lastPercent)
            emitStatus(events, WriteStatusWriting, percent, progress.sector, total);
        m_lastPercent = percent;
        m_lastCode = code;
    } else if (code == WriteStatusClosingTrack && m_lastCode != WriteStatusClosingTrack) {
        emitStatus(events, WriteStatusClosingTrack, 100, total, total);
        m_lastCode = code;
    }
}

QString WriteRun::diagnoseTarget() const
{
    if (!m_drive->isPseudo())
        return {};
    const QString path = m_drive->identity().path;
    const QByteArray folder = QFileInfo(path).absolutePath().toLocal8Bit();
    struct statvfs fs {};
    if (::statvfs(folder.constData(), &fs) == 0 &&
        static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize) < 64 * kBlock)
        return QStringLiteral("There is no space left on the file system of \"%1\".").arg(path);
    return {};
}

std::shared_ptr<IWriteErrorX> WriteRun::failureError(const MessageAttribution::Verdict& verdict) const
{
    if (!m_ownError.isEmpty())
        return WriteError::own(m_ownError);
    if (m_fault->has())
        return WriteError::own(m_fault->text());
    if (!verdict.messages.empty()) {
        QStringList texts;
        for (const LibburnMessage& m : verdict.messages)
            if (texts.size() < 3 && (m.code != kBurnRunFailedCode || verdict.messages.size() == 1))
                texts << describeMessage(m);
        return WriteError::fromLibburn(QStringLiteral("Writing to %1 failed.").arg(m_drive->identity().name),
                                       texts.join(QStringLiteral(" ")));
    }
    const QString diagnosis = diagnoseTarget();
    if (!diagnosis.isEmpty())
        return WriteError::own(diagnosis);
    if (verdict.unresolved)
        return WriteError::own(QStringLiteral("The write failed. libburn reported errors for several recorders at the "
                                              "same moment, and its message for this one cannot be told apart."));
    return WriteError::own(QStringLiteral("The write failed without a message from libburn."));
}

bool WriteRun::finish(MessagePump& pump, Clock::time_point now, std::vector<EngineEvent>& events)
{
    if (m_phase == Phase::Done)
        return true;
    if (m_phase != Phase::Ended)
        return false;
    const int total = static_cast<int>(m_imageBlocks);
    // The source was freed with the job: every byte it read has been fed to the digest.
    if (m_digest)
        m_result.imageSha256 = m_digest->finish();
    if (m_imageFd >= 0)
        if (const std::optional<FileIdentity> image = identityOfDescriptor(m_imageFd))
            m_result.imageIdentity = image->text();
    if (m_verifyFailed) {
        // The result says what failed and where; no error text comes with it (Engine.h).
        emitStatus(events, WriteStatusFailed, std::max(0, m_verifyPercent), 0, total);
        pump.attribution().retire(m_activity);
        m_phase = Phase::Done;
        return true;
    }
    if (m_outcome == ActivityOutcome::Succeeded && !m_settings.testWrite &&
        !m_drive->pathStillNamesTarget(m_imageBytes)) {
        // What was written and read back is not what the user will find at the path.
        m_ownError = QStringLiteral("\"%1\" was deleted, moved or replaced while it was written; the copy is gone.")
                         .arg(m_drive->identity().path);
        m_result.verify = WriteResult::Verify::NotRun;
        m_result.discSha256.clear();
        pump.attribution().markExplained(m_activity);
        m_outcome = ActivityOutcome::Failed;
    }
    switch (m_outcome) {
    case ActivityOutcome::Succeeded:
        // A short write may end between two polls: the track was closed all the same.
        if (m_lastCode != WriteStatusClosingTrack)
            emitStatus(events, WriteStatusClosingTrack, 100, total, total);
        emitStatus(events, WriteStatusCompleted, 100, total, total);
        break;
    case ActivityOutcome::Cancelled:
        emitStatus(events, WriteStatusCancelled, std::max(0, m_verifyPercent >= 0 ? m_verifyPercent : m_lastPercent), 0,
                   total);
        break;
    default: {
        MessageAttribution::Verdict verdict;
        if (m_ownError.isEmpty() && !m_fault->has()) {
            verdict = pump.attribution().verdictFor(m_activity);
            if (!verdict.settled && now - m_endedAt < kAttributionGrace)
                return false;
        }
        EngineEvent error;
        error.isError = true;
        error.status.lImageID = m_settings.imageId;
        error.error = failureError(verdict);
        error.control = m_control;
        events.push_back(std::move(error));
        emitStatus(events, WriteStatusFailed, std::max(0, m_lastPercent), 0, total);
        break;
    }
    }
    pump.attribution().retire(m_activity);
    m_phase = Phase::Done;
    return true;
}

// ---- verify

std::int64_t WriteRun::readBack(std::int64_t offset, char* out, std::int64_t size)
{
    if (m_drive->isPseudo()) {
        // Through the descriptor the write went through, never through the path, which may
        // name something else by now.
        const int fd = m_drive->targetDescriptor();
        if (fd < 0)
            return 0; // /dev/null holds nothing to read back
        std::int64_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd, out + got, static_cast<std::size_t>(size - got), offset + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        return got;
    }
    // burn_read_data (libburn's read.c) reads only a grabbed drive that is idle (the write's
    // thread has gone: the Lingering phase waited for it) and below the read capacity taken when
    // the disc was last assessed (re-assessed after the write). It reads from where the track
    // began (the write's next writable address) over the image's blocks only: never the zeros
    // libburn padded the track with, nor the run-out blocks a CD track may end with.
    // libburn reads whole blocks: an unreadable chunk is read again block by block to find the
    // first bad one. Flags: 2 no message for a read error (the result reports it), 4 no retry
    // of libburn's own.
    burn::burn_drive* drive = m_drive->held();
    off_t count = 0;
    const off_t address = static_cast<off_t>(m_trackStartBlock * kBlock + offset);
    if (burn::burn_read_data(drive, address, out, static_cast<off_t>(size), &count, 2 | 4) == 1)
        return size;
    std::int64_t got = 0;
    while (got < size) {
        const std::int64_t piece = std::min<std::int64_t>(kBlock, size - got);
        count = 0;
        if (burn::burn_read_data(drive, address + got, out + got, static_cast<off_t>(piece), &count, 2 | 4) != 1)
            break;
        got += piece;
    }
    return got;
}

void WriteRun::endVerify(MessagePump& pump, WriteResult::Verify verdict, std::int64_t badBlock)
{
    m_result.verify = verdict;
    if (verdict == WriteResult::Verify::Passed) {
        m_result.discSha256 = m_discSha->finishHex();
        markEnded(pump, ActivityOutcome::Succeeded);
    } else {
        m_result.verifyFailedBlock = badBlock;
        m_verifyFailed = true;
        pump.attribution().markExplained(m_activity);
        markEnded(pump, ActivityOutcome::Failed);
    }
    m_discSha.reset();
    m_discBuffer = {};
    m_imageBuffer = {};
    ::close(m_verifyImageFd);
    m_verifyImageFd = -1;
}

void WriteRun::pollVerify(MessagePump& pump, std::vector<EngineEvent>& events)
{
    const int total = static_cast<int>(m_imageBlocks);
    if (m_control->cancel.load()) {
        markEnded(pump, ActivityOutcome::Cancelled);
        ::close(m_verifyImageFd);
        m_verifyImageFd = -1;
        return;
    }
    if (m_phase == Phase::VerifyReady) {
        if (m_holdVerify)
            return;
        m_phase = Phase::Verifying;
        m_discSha = std::make_unique<Sha256>();
        const std::int64_t chunk = m_drive->isPseudo() ? kVerifyReadPseudo : kVerifyReadOptical;
        m_discBuffer.resize(static_cast<std::size_t>(chunk));
        m_imageBuffer.resize(static_cast<std::size_t>(chunk));
        if (m_drive->isPseudo() && m_drive->targetKind() == TargetKind::BlockDevice) {
            // A block device is read back from the device, not from the page cache the write
            // filled: the write ended with an fsync, so the cached pages are clean, and dropping
            // them makes the reads below go to the device. (O_DIRECT would say the same more
            // strictly, but needs aligned buffers and a flag on the descriptor libburn shares.)
            const int fd = m_drive->targetDescriptor();
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, m_imageBytes, POSIX_FADV_DONTNEED);
        }
        // A regular file is read back through the file system: this proves that the file holds
        // the image as the system sees it (nothing lost, cut short or overwritten on the way),
        // not that the storage under it would return the same bytes after a power cut.
        if (m_lastCode != WriteStatusClosingTrack)
            emitStatus(events, WriteStatusClosingTrack, 100, total, total);
        m_lastCode = WriteStatusClosingTrack;
        m_verifyPercent = 0;
        emitStatus(events, WriteStatusVerifying, 0, 0, total);
    }
    const auto sliceEnd = Clock::now() + kVerifySlice;
    while (m_verifiedBytes < m_imageBytes && Clock::now() < sliceEnd) {
        const std::int64_t want =
            std::min<std::int64_t>(static_cast<std::int64_t>(m_discBuffer.size()), m_imageBytes - m_verifiedBytes);
        const std::int64_t got = readBack(m_verifiedBytes, m_discBuffer.data(), want);
        std::int64_t imageGot = 0;
        while (imageGot < want) {
            const ssize_t n = ::pread(m_verifyImageFd, m_imageBuffer.data() + imageGot,
                                      static_cast<std::size_t>(want - imageGot), m_verifiedBytes + imageGot);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            imageGot += n;
        }
        if (imageGot < want) {
            // The image itself changed under the write (cut short): nothing to compare with.
            endVerify(pump, WriteResult::Verify::Failed, (m_verifiedBytes + imageGot) / kBlock);
            return;
        }
        const std::int64_t same = std::min(got, want);
        if (std::memcmp(m_discBuffer.data(), m_imageBuffer.data(), static_cast<std::size_t>(same)) != 0 || got < want) {
            std::int64_t at = 0;
            while (at + kBlock <= same &&
                   std::memcmp(m_discBuffer.data() + at, m_imageBuffer.data() + at, static_cast<std::size_t>(kBlock)) ==
                       0)
                at += kBlock;
            endVerify(pump, WriteResult::Verify::Failed, (m_verifiedBytes + at) / kBlock);
            return;
        }
        m_discSha->add(m_discBuffer.data(), static_cast<std::size_t>(got));
        m_verifiedBytes += got;
    }
    const int percent = static_cast<int>(m_verifiedBytes * 100 / std::max<std::int64_t>(1, m_imageBytes));
    if (m_verifiedBytes >= m_imageBytes) {
        endVerify(pump, WriteResult::Verify::Passed, -1);
        return;
    }
    if (percent != m_verifyPercent) {
        m_verifyPercent = percent;
        emitStatus(events, WriteStatusVerifying, percent, static_cast<int>(m_verifiedBytes / kBlock), total);
    }
}

} // namespace engine::lb
