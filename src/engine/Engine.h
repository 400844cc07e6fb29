// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The disc engine as the rest of the program sees it. Every failing call throws EngineError.
// Backends: the simulated one (sim/) and the real one on libburn (libburn/).

#include "engine/MediaWatch.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// The engine's 16-bit boolean: true is -1.
using WordBool = std::int16_t;
inline constexpr WordBool WordTrue = -1;
inline constexpr WordBool WordFalse = 0;
inline constexpr WordBool toWordBool(bool b)
{
    return b ? WordTrue : WordFalse;
}
inline constexpr bool fromWordBool(WordBool b)
{
    return b != WordFalse;
}

class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The status codes of OnWriteStatus that the program acts on; the engine may raise others.
enum WriteStatus : std::int32_t {
    WriteStatusWriting = 3,
    WriteStatusClosingTrack = 4,
    WriteStatusCompleted = 9,
    WriteStatusCancelled = 10,
    WriteStatusFailed = 11,
    // Reading the written disc back: nImageProgress is the part of the image compared so far.
    WriteStatusVerifying = 12,
};

// What a write found out, complete once its end status has been raised and kept until the job's
// next WriteImage.
struct WriteResult {
    // The image's bytes this write put on the disc (the whole image's size after a completed
    // write, the part written before a failure or cancel, 0 for a test write).
    std::int64_t bytesWritten = 0;
    // The image's SHA-256 in lower-case hex, from the bytes the write read; empty unless the job
    // was asked for it and the write read the whole image.
    QString imageSha256;
    enum class Verify { NotRun, Passed, Failed };
    Verify verify = Verify::NotRun;
    // With Verify::Failed: the first 2048-byte block, counted from the image's start, that
    // differed from the image or could not be read.
    std::int64_t verifyFailedBlock = -1;
    // SHA-256 of the bytes read back (the image's length); set when the whole length was read.
    QString discSha256;
    // The image file the write read, as it was at the write's end (FileIdentity::text()): the
    // program compares it with the image it pinned, so that a copy of other bytes is never
    // reported good. Empty when the write never opened the image.
    QString imageIdentity;
};

// What the engine's last look at a recorder found beyond the media type and the tracks, so that
// the program can say why it refuses a disc or a recorder.
struct DiscFinding {
    enum class Kind {
        None,
        Data,       // the disc holds data; `detail` names it where the probe knows it ("btrfs")
        Unreadable, // the disc could not be read, so it cannot be shown to be empty
        TrayOpen,   // there is no disc to see because the tray is open
        InUse,      // another program holds the recorder or its target
    };
    Kind kind = Kind::None;
    QString detail;
    bool operator==(const DiscFinding&) const = default;
};

class ITrackInfoX {
public:
    virtual ~ITrackInfoX() = default;
    virtual WordBool get_IsBlank() = 0;
    virtual std::int32_t get_FreeBlocks() = 0; // 2048-byte blocks
};

class IMediaInfoX {
public:
    virtual ~IMediaInfoX() = default;
    virtual std::int32_t get_MediaType() = 0; // 0 = no disc
    virtual std::int16_t get_TrackCount() = 0;
};

class IDeviceX {
public:
    virtual ~IDeviceX() = default;
    virtual QString get_DeviceName() = 0;
    virtual std::int32_t get_DeviceIndex() = 0;
    virtual WordBool get_CanWritePrimary() = 0;
    virtual WordBool get_CanWriteSecondary() = 0;
    // A file or block device standing in for a disc: a write that stops half-way leaves part
    // of the image there, which the user has to clear before the target counts as empty again.
    virtual WordBool get_IsPseudoRecorder() = 0;
    virtual WordBool IsUnitReady(WordBool wait) = 0;
    virtual std::shared_ptr<IMediaInfoX> get_MediaInfo() = 0;
    // Track numbers start at 1. On success returns WordTrue and sets info.
    virtual WordBool GetTrackInfo(std::int16_t track, std::shared_ptr<ITrackInfoX>& info) = 0;
    // What the last look at the recorder (IsUnitReady, get_MediaInfo) found; makes no call of
    // its own. An engine that cannot tell says nothing.
    virtual DiscFinding get_Finding() { return {}; }
    virtual WordBool OpenTray() = 0;
    virtual WordBool CloseTray() = 0;
    virtual WordBool ReserveDevice() = 0;
    virtual WordBool ReleaseDevice() = 0;
};

class IDataImageX {
public:
    virtual ~IDataImageX() = default;
    virtual void put_TestWrite(WordBool on) = 0;
    virtual void put_Finalize(WordBool on) = 0;
    virtual void put_BufferUnderrunProtection(WordBool on) = 0;
    virtual void put_ImageID(std::int32_t id) = 0;
    virtual void put_WriteMode(std::int32_t mode) = 0;
    // After a completed write that was not a test write, read the disc back over the image's
    // length and compare; a difference or an unreadable block ends the write as failed.
    // A failed verify raises no OnWriteError: the end status WriteStatusFailed with
    // get_Result().verify == Failed and its verifyFailedBlock is the whole report (the window
    // words it; a second, engine-made text would only repeat it). A cancel during the verify
    // ends the write as WriteStatusCancelled with verify NotRun (the disc was written).
    virtual void put_Verify(WordBool on) = 0;
    // Compute the image's SHA-256 from the bytes the write reads anyway (one job of a burn).
    virtual void put_ComputeImageDigest(WordBool on) = 0;
    virtual WriteResult get_Result() = 0;
    // Starts the write and returns at once; the course arrives as events.
    virtual WordBool WriteImage(const QString& imagePath, const std::shared_ptr<IDeviceX>& device) = 0;
    virtual void CancelWrite() = 0;
};

class INestedErrorX {
public:
    virtual ~INestedErrorX() = default;
    virtual QString get_Description() = 0;
};

// get_ErrorType: the write failed because the disc (or the drive) is write-protected; the inner
// error holds the drive's own words.
inline constexpr std::int32_t WriteErrorProtected = 2;

class IWriteErrorX {
public:
    virtual ~IWriteErrorX() = default;
    virtual std::int32_t get_ErrorType() = 0; // 1: the text is the inner error's; 2: see above
    virtual QString get_Description() = 0;
    virtual std::shared_ptr<INestedErrorX> get_InnerError() = 0;
};

// Parameters of OnWriteStatus, named as the engine names them.
struct WriteStatusArgs {
    std::int32_t lImageID = 0;
    std::int16_t nImageProgress = 0;
    std::int32_t lImageBlocksWritten = 0;
    std::int32_t lImageTotalBlocks = 0;
    std::int16_t nCurrentTrack = 0;
    std::int16_t nTrackCount = 0;
    std::int16_t nTrackProgress = 0;
    std::int32_t lTrackBlocksWritten = 0;
    std::int32_t lTrackTotalBlocks = 0;
    std::int32_t status = 0;
};

// Events are raised on the engine's own threads; a handler must not block for long.
class IEngineEvents {
public:
    virtual ~IEngineEvents() = default;
    virtual void OnWriteStatus(const WriteStatusArgs& args, WordBool& bCancel) = 0;
    virtual void OnWriteError(std::int32_t lImageID, const std::shared_ptr<IWriteErrorX>& objError) = 0;
};

class IDVDEngineX {
public:
    virtual ~IDVDEngineX() = default;
    virtual WordBool ScanDevices(WordBool mode) = 0;
    virtual std::int16_t GetDeviceCount() = 0;
    virtual std::shared_ptr<IDeviceX> GetDevice(std::int16_t index) = 0;
    virtual std::shared_ptr<IDataImageX> CreateDataImage() = 0;

    // Events go to this sink from the engine's threads; nullptr stops them. After
    // setEvents(nullptr) returns, no call into the old sink is under way or will start.
    virtual void setEvents(IEngineEvents* sink) = 0;
    // Cancels every running write and waits until none is running any more.
    virtual void shutdown() = 0;

    // Calls changed(deviceIndex) whenever the disc in one of these recorders may have changed (a
    // disc put in or taken out, the tray opened or closed, a pseudo-recorder's target file
    // created, emptied or deleted). Any thread; the callback must return quickly. A spurious call
    // is allowed (the caller looks at the disc again); a missed change is not. Throws EngineError.
    // Device indexes are those GetDevice takes (and get_DeviceIndex reports).
    virtual std::unique_ptr<IMediaWatchX> WatchMedia(const std::vector<std::int16_t>& deviceIndexes,
                                                     std::function<void(std::int16_t deviceIndex)> changed) = 0;
};

// Picks the backend named by QUORVEL_ENGINE (libburn when unset). On failure returns
// nullptr and puts a one-line reason into *reason.
std::unique_ptr<IDVDEngineX> createEngine(QString* reason);

} // namespace engine
