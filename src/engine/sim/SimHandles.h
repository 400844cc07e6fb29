// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The objects the simulated engine hands out. Each keeps the engine's shared state alive, logs
// every call and fails where the simulation file says so.

#include "engine/Engine.h"
#include "engine/sim/SimConfig.h"

#include <atomic>
#include <memory>

namespace engine::sim {

// Declares the handles through which callers reach the simulated engine; SimCore is only named
// here, since the handles hold it by shared pointer. Recorder and job handles carry just a number
// and look up or change live state in the core. Media, track and error handles hold their own copy
// of what they report and use the core for logging and scripted failures. A recorder handle makes
// the media and track handles, and is itself passed to a job to start a write.
class SimCore;

class SimDevice final : public IDeviceX {
public:
    SimDevice(std::shared_ptr<SimCore> core, int drive) : m_core(std::move(core)), m_drive(drive) {}
    // Serves as an identity check: WriteImage compares this address with its own core to tell
    // whether the recorder belongs to the same engine. The pointer is not an owning one.
    const SimCore* core() const { return m_core.get(); }
    int drive() const { return m_drive; }

    QString get_DeviceName() override;
    std::int32_t get_DeviceIndex() override;
    WordBool get_CanWritePrimary() override;
    WordBool get_CanWriteSecondary() override;
    // A fixed answer that does not touch the core, so this call leaves no log entry and cannot be
    // made to fail.
    WordBool get_IsPseudoRecorder() override { return WordFalse; }
    WordBool IsUnitReady(WordBool wait) override;
    std::shared_ptr<IMediaInfoX> get_MediaInfo() override;
    WordBool GetTrackInfo(std::int16_t track, std::shared_ptr<ITrackInfoX>& info) override;
    WordBool OpenTray() override;
    WordBool CloseTray() override;
    WordBool ReserveDevice() override;
    WordBool ReleaseDevice() override;

private:
    // First step of the recorder methods that use the core; it may throw, so nothing should be
    // changed before it. The default argument is a null string, which logs the call without
    // parentheses.
    void enter(Op op, const QString& arguments = {});
    std::shared_ptr<SimCore> m_core;
    int m_drive;
};

// What the drive held when get_MediaInfo was called.
class SimMediaInfo final : public IMediaInfoX {
public:
    SimMediaInfo(std::shared_ptr<SimCore> core, int drive, std::int32_t mediaType, std::int16_t trackCount)
        : m_core(std::move(core)), m_drive(drive), m_mediaType(mediaType), m_trackCount(trackCount)
    {
    }
    std::int32_t get_MediaType() override;
    std::int16_t get_TrackCount() override;

private:
    std::shared_ptr<SimCore> m_core;
    int m_drive;
    std::int32_t m_mediaType;
    std::int16_t m_trackCount;
};

// What the track was when GetTrackInfo was called.
class SimTrackInfo final : public ITrackInfoX {
public:
    SimTrackInfo(std::shared_ptr<SimCore> core, int drive, int number, SimTrack track)
        : m_core(std::move(core)), m_drive(drive), m_number(number), m_track(track)
    {
    }
    WordBool get_IsBlank() override;
    std::int32_t get_FreeBlocks() override;

private:
    std::shared_ptr<SimCore> m_core;
    int m_drive;
    int m_number;
    // A copy, so the answers stay the same when a write or a new disc replaces the drive's tracks.
    SimTrack m_track;
};

// Holds no settings or results itself: both are kept in the core under m_job. Destroying the
// handle therefore does not cancel a write, whose thread works on its own WriteRun.
class SimJob final : public IDataImageX {
public:
    SimJob(std::shared_ptr<SimCore> core, int job) : m_core(std::move(core)), m_job(job) {}
    void put_TestWrite(WordBool on) override;
    void put_Finalize(WordBool on) override;
    void put_BufferUnderrunProtection(WordBool on) override;
    void put_ImageID(std::int32_t id) override;
    void put_WriteMode(std::int32_t mode) override;
    void put_Verify(WordBool on) override;
    void put_ComputeImageDigest(WordBool on) override;
    WriteResult get_Result() override;
    WordBool WriteImage(const QString& imagePath, const std::shared_ptr<IDeviceX>& device) override;
    void CancelWrite() override;

private:
    QString prefix() const;
    std::shared_ptr<SimCore> m_core;
    int m_job;
};

class SimNestedError final : public INestedErrorX {
public:
    SimNestedError(std::shared_ptr<SimCore> core, int drive, QString description)
        : m_core(std::move(core)), m_drive(drive), m_description(std::move(description))
    {
    }
    QString get_Description() override;

private:
    std::shared_ptr<SimCore> m_core;
    int m_drive; // the recorder whose write failed, or -1
    QString m_description;
};

// Passed to the sink's OnWriteError. It owns its texts and a share of the core, so a sink may keep
// it after the callback has returned.
class SimWriteError final : public IWriteErrorX {
public:
    SimWriteError(std::shared_ptr<SimCore> core, int drive, std::int32_t errorType, QString description,
                  std::shared_ptr<INestedErrorX> inner)
        : m_core(std::move(core)), m_drive(drive), m_errorType(errorType), m_description(std::move(description)),
          m_inner(std::move(inner))
    {
    }
    std::int32_t get_ErrorType() override;
    QString get_Description() override;
    std::shared_ptr<INestedErrorX> get_InnerError() override;

private:
    std::shared_ptr<SimCore> m_core;
    int m_drive; // the recorder whose write failed, or -1
    std::int32_t m_errorType;
    QString m_description;
    // Null when the error was made without an inner text; get_InnerError then returns null.
    std::shared_ptr<INestedErrorX> m_inner;
};

QString driveLabel(int drive); // "Drive1", as the call log names a recorder

} // namespace engine::sim
