// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One write of an image to a recorder, as the engine thread drives it: the checks before libburn
// gets it, the libburn job (one data track), its progress, and its end with the status and, for
// a failure, the error text that belongs to this recorder. Every method runs on the engine thread
// with the libburn lock held; only RunControl is shared with other threads.

#include "engine/Engine.h"
#include "engine/libburn/DriveRecord.h"
#include "engine/libburn/ImageSource.h"
#include "engine/libburn/MessagePump.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace engine {
class BackgroundSha256;
class Sha256;
} // namespace engine

namespace burn {
struct burn_drive;
struct burn_disc;
struct burn_write_opts;
} // namespace burn

namespace engine::lb {

struct WriteSettings {
    bool testWrite = false;
    bool finalize = true;
    bool underrunProtection = true;
    std::int32_t imageId = 0;
    // After a completed write that was not a test write: read the image's length back from
    // where the write started and compare it block by block (see WriteRun::pollVerify).
    bool verify = false;
    // The image's SHA-256 from the bytes the track source reads (BackgroundSha256).
    bool computeDigest = false;
};

enum class SourceKind { Plain, Fifo };

// Which track source each kind of recorder gets. A pseudo-recorder is fed straight from the
// file at full speed: nothing can run dry there. An optical drive gets a read-ahead buffer
// (BufferedImageSource), which keeps it supplied while the file system is busy.
struct SourcePolicy {
    SourceKind pseudo = SourceKind::Plain;
    SourceKind optical = SourceKind::Fifo;
    int fifoBytes = 8 * 1024 * 1024;
};

// What another thread may ask of a running write.
struct RunControl {
    std::atomic<bool> cancel{false};
};

// An event for the program, delivered by the engine thread outside every lock.
struct EngineEvent {
    bool isError = false;
    WriteStatusArgs status;
    std::shared_ptr<IWriteErrorX> error;
    std::shared_ptr<RunControl> control; // a handler that sets bCancel cancels this write
};

class WriteRun {
public:
    using Clock = std::chrono::steady_clock;

    WriteRun(WriteSettings settings, QString imagePath, std::shared_ptr<DriveRecord> drive,
             std::shared_ptr<RunControl> control, SourcePolicy policy);
    ~WriteRun();
    WriteRun(const WriteRun&) = delete;
    WriteRun& operator=(const WriteRun&) = delete;

    const std::shared_ptr<RunControl>& control() const { return m_control; }

    // Checks and hands the job to libburn; a refused job has ended.
    void start(MessagePump& pump);
    // Ends a job that never reached libburn with the engine's own text.
    void refuse(MessagePump& pump, const QString& text);
    // Progress while libburn writes; notices the end.
    void poll(MessagePump& pump, std::vector<EngineEvent>& events);
    // After the end: issues the end status (and the error before it) once the error text is
    // known. Returns true when done.
    bool finish(MessagePump& pump, Clock::time_point now, std::vector<EngineEvent>& events);

    // True while the run has work to do between two polls without waiting for the drive (it
    // reads the disc back): its owner polls again at once.
    bool busy() const { return m_phase == Phase::Verifying || (m_phase == Phase::VerifyReady && !m_holdVerify); }
    // Test seam (RecorderCommands.cpp): a completed write whose disc is to be verified waits
    // before its first read until released; a cancel still ends it.
    void holdBeforeVerify(bool hold) { m_holdVerify = hold; }
    bool waitsToVerify() const { return m_phase == Phase::VerifyReady; }
    // What the write found out; complete once finish() has returned true.
    const WriteResult& result() const { return m_result; }

private:
    // Writing: libburn's thread writes. Lingering: libburn says idle, but after a failure or a
    // cancel its thread still runs for about half a second (and may queue messages); the job
    // must not be freed nor the drive used before it has gone.
    // VerifyReady, Verifying: the write succeeded, and the disc is being read back.
    enum class Phase { Waiting, Formatting, Writing, Lingering, VerifyReady, Verifying, Ended, Done };

    void failStart(MessagePump& pump, const QString& text);
    bool needsFormatting(burn::burn_drive* drive) const;
    void pollFormatting(MessagePump& pump);
    // The capacity check, then the launch.
    void launchChecked(MessagePump& pump, burn::burn_drive* drive, OpenedImage image);
    // Builds the libburn job around the opened image and starts it; false with m_ownError set.
    bool launch(MessagePump& pump, burn::burn_drive* drive, OpenedImage image);
    burn::burn_source* trackSource(OpenedImage image);
    void markEnded(MessagePump& pump, ActivityOutcome outcome);
    void endWhenThreadGone(MessagePump& pump, Clock::time_point now);
    void freeJob();
    void pollVerify(MessagePump& pump, std::vector<EngineEvent>& events);
    void endVerify(MessagePump& pump, WriteResult::Verify verdict, std::int64_t badBlock);
    // Reads `size` bytes of the written disc at byte `offset` of the image; returns the bytes
    // read (fewer at an unreadable block).
    std::int64_t readBack(std::int64_t offset, char* out, std::int64_t size);
    void emitStatus(std::vector<EngineEvent>& events, std::int32_t code, int percent, int written, int total);
    std::shared_ptr<IWriteErrorX> failureError(const MessageAttribution::Verdict& verdict) const;
    QString diagnoseTarget() const;

    const WriteSettings m_settings;
    const QString m_imagePath;
    const std::shared_ptr<DriveRecord> m_drive;
    const std::shared_ptr<RunControl> m_control;
    const SourcePolicy m_policy;
    std::shared_ptr<SourceFault> m_fault = std::make_shared<SourceFault>();

    Phase m_phase = Phase::Waiting;
    ActivityId m_activity = 0;
    ActivityOutcome m_outcome = ActivityOutcome::Running;
    QString m_ownError;
    Clock::time_point m_endedAt;
    Clock::time_point m_idleAt;
    ActivityOutcome m_idleOutcome = ActivityOutcome::Failed;
    int m_driveNumber = -1;
    std::uint64_t m_startSequence = 0;

    OpenedImage m_preparedImage; // held while the disc is formatted
    burn::burn_disc* m_disc = nullptr;
    burn::burn_write_opts* m_opts = nullptr;
    std::int64_t m_imageBlocks = 0;
    std::int64_t m_imageBytes = 0;
    std::int64_t m_lastSector = 0; // the furthest block libburn reported written

    WriteResult m_result;
    std::shared_ptr<BackgroundSha256> m_digest;
    // Verify: the image through a descriptor of its own (a duplicate of the write's), where the
    // written track starts, how far the comparison has come.
    bool m_holdVerify = false;
    int m_verifyImageFd = -1;
    // The image as the write opened it, kept to the end to say which file was written and
    // whether it changed meanwhile (WriteResult::imageIdentity).
    int m_imageFd = -1;
    std::int64_t m_trackStartBlock = 0;
    std::int64_t m_verifiedBytes = 0;
    int m_verifyPercent = -1;
    std::unique_ptr<Sha256> m_discSha;
    std::vector<char> m_discBuffer;
    std::vector<char> m_imageBuffer;
    bool m_verifyFailed = false;

    bool m_sawData = false;
    std::int64_t m_lastCounter = -1;
    std::int32_t m_lastCode = 0;
    int m_lastPercent = -1;
};

} // namespace engine::lb
