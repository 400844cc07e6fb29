// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's handles on the engine: a recorder (IDeviceX) with the value objects it hands out,
// and an image-writing job (IDataImageX). They forward to the engine core, which runs each
// command in a recorder helper process.

#include "engine/Engine.h"
#include "engine/libburn/DiscLayout.h"
#include "engine/libburn/RemoteWrite.h"
#include "engine/libburn/WriteRun.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace engine::lb {

class RemoteCore;
struct RemoteRecord;

// A snapshot: type and track count are copied out of the layout when the object is made, so it
// does not follow a later disc change. DeviceHandle::get_MediaInfo asks the core for the layout
// again and builds a new one on each call.
class MediaInfo final : public IMediaInfoX {
public:
    // The count is capped at 99 before it is narrowed to 16 bits: 3 tracks give 3, 120 give 99.
    explicit MediaInfo(const DiscLayout& layout)
        : m_type(layout.mediaType), m_tracks(static_cast<std::int16_t>(std::min<std::size_t>(layout.tracks.size(), 99)))
    {
    }
    std::int32_t get_MediaType() override { return m_type; }
    std::int16_t get_TrackCount() override { return m_tracks; }

private:
    std::int32_t m_type;
    std::int16_t m_tracks;
};

// Keeps its own copy of the track, because the layout GetTrackInfo takes it from is a local that
// ends with that call.
class TrackInfo final : public ITrackInfoX {
public:
    explicit TrackInfo(const TrackState& track) : m_track(track) {}
    WordBool get_IsBlank() override { return toWordBool(m_track.blank); }
    std::int32_t get_FreeBlocks() override { return m_track.freeBlocks; }

private:
    TrackState m_track;
};

class DeviceHandle final : public IDeviceX {
public:
    DeviceHandle(std::shared_ptr<RemoteCore> core, std::shared_ptr<RemoteRecord> record);
    ~DeviceHandle() override;
    // A member-wise copy would skip the constructor's increment of the record's handle count, yet
    // its destructor would still decrement it, so handlesGone would run while a handle is alive.
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    const std::shared_ptr<RemoteRecord>& record() const { return m_record; }
    // WriteJob::WriteImage compares this pointer with its own core, to refuse a recorder that
    // belongs to another one.
    const RemoteCore* core() const { return m_core.get(); }

    QString get_DeviceName() override;
    std::int32_t get_DeviceIndex() override;
    WordBool get_CanWritePrimary() override;
    WordBool get_CanWriteSecondary() override;
    WordBool get_IsPseudoRecorder() override;
    WordBool IsUnitReady(WordBool wait) override;
    std::shared_ptr<IMediaInfoX> get_MediaInfo() override;
    WordBool GetTrackInfo(std::int16_t track, std::shared_ptr<ITrackInfoX>& info) override;
    DiscFinding get_Finding() override;
    WordBool OpenTray() override;
    WordBool CloseTray() override;
    WordBool ReserveDevice() override;
    WordBool ReleaseDevice() override;

private:
    // Shared ownership keeps the core alive until the destructor body has run, which may still
    // call handlesGone on it.
    std::shared_ptr<RemoteCore> m_core;
    std::shared_ptr<RemoteRecord> m_record;
};

// The setters only store values; WriteImage loads them into a WriteSettings, so a setter called
// after that does not alter the write already requested.
class WriteJob final : public IDataImageX {
public:
    WriteJob(std::shared_ptr<RemoteCore> core, std::uint64_t key) : m_core(std::move(core)), m_key(key) {}

    void put_TestWrite(WordBool on) override { m_testWrite = fromWordBool(on); }
    void put_Finalize(WordBool on) override { m_finalize = fromWordBool(on); }
    void put_BufferUnderrunProtection(WordBool on) override { m_underrunProtection = fromWordBool(on); }
    void put_ImageID(std::int32_t id) override { m_imageId = id; }
    // Stores nothing: 5 is accepted and any other mode throws EngineError.
    void put_WriteMode(std::int32_t mode) override;
    void put_Verify(WordBool on) override { m_verify = fromWordBool(on); }
    void put_ComputeImageDigest(WordBool on) override { m_computeDigest = fromWordBool(on); }
    WriteResult get_Result() override;
    WordBool WriteImage(const QString& imagePath, const std::shared_ptr<IDeviceX>& device) override;
    void CancelWrite() override;

private:
    std::shared_ptr<RemoteCore> m_core;
    // Names this job to the core: WriteImage and CancelWrite pass the same key, so cancelling
    // needs no recorder.
    const std::uint64_t m_key;
    std::atomic<bool> m_testWrite{false};
    std::atomic<bool> m_finalize{true};
    std::atomic<bool> m_underrunProtection{true};
    std::atomic<std::int32_t> m_imageId{0};
    std::atomic<bool> m_verify{false};
    std::atomic<bool> m_computeDigest{false};
    // Created with the job and shared with the core in WriteImage, so get_Result has an object to
    // read even before a write was requested.
    const std::shared_ptr<JobResult> m_result = std::make_shared<JobResult>();
};

} // namespace engine::lb
