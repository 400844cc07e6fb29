/*
 * Answers the engine interface with fixed values, so a window can scan, count and fetch a recorder
 * without hardware. One Recorder lives as long as the engine and is handed out by shared pointer,
 * while media info and data images are made afresh on each request. No call stores an argument or
 * raises an event, so the answers do not depend on the order of calls.
 */
#pragma once
// A stand-in engine with one recorder holding no disc: enough for the main window to start
// and reach its menu commands.

#include "engine/Engine.h"

#include <memory>

namespace testsupport {

class FakeEngine : public engine::IDVDEngineX {
    class Media : public engine::IMediaInfoX {
    public:
        std::int32_t get_MediaType() override { return 0; }
        std::int16_t get_TrackCount() override { return 0; }
    };

    class Recorder : public engine::IDeviceX {
    public:
        QString get_DeviceName() override { return QStringLiteral("FAKE Recorder"); }
        std::int32_t get_DeviceIndex() override { return 0; }
        engine::WordBool get_CanWritePrimary() override { return engine::WordTrue; }
        engine::WordBool get_CanWriteSecondary() override { return engine::WordFalse; }
        engine::WordBool IsUnitReady(engine::WordBool) override { return engine::WordTrue; }
        std::shared_ptr<engine::IMediaInfoX> get_MediaInfo() override { return std::make_shared<Media>(); }
        // Fails and leaves the out pointer untouched, in step with a track count of 0.
        engine::WordBool GetTrackInfo(std::int16_t, std::shared_ptr<engine::ITrackInfoX>&) override
        {
            return engine::WordFalse;
        }
        engine::WordBool OpenTray() override { return engine::WordTrue; }
        engine::WordBool CloseTray() override { return engine::WordTrue; }
        engine::WordBool ReserveDevice() override { return engine::WordTrue; }
        engine::WordBool ReleaseDevice() override { return engine::WordTrue; }
    };

    class Job : public engine::IDataImageX {
    public:
        void put_TestWrite(engine::WordBool) override {}
        void put_Finalize(engine::WordBool) override {}
        void put_BufferUnderrunProtection(engine::WordBool) override {}
        void put_ImageID(std::int32_t) override {}
        void put_WriteMode(std::int32_t) override {}
        // Reports failure without looking at the path or the device, so no caller can take a write
        // as done.
        engine::WordBool WriteImage(const QString&, const std::shared_ptr<engine::IDeviceX>&) override
        {
            return engine::WordFalse;
        }
        void CancelWrite() override {}
    };

public:
    engine::WordBool ScanDevices(engine::WordBool) override { return engine::WordTrue; }
    std::int16_t GetDeviceCount() override { return 1; }
    // The index is ignored: even one outside the count of 1 gets the same recorder, and a caller's
    // copy keeps it alive after the engine is gone.
    std::shared_ptr<engine::IDeviceX> GetDevice(std::int16_t) override { return m_recorder; }
    std::shared_ptr<engine::IDataImageX> CreateDataImage() override { return std::make_shared<Job>(); }
    // The handler is dropped, so a test that waits for an engine event would wait in vain.
    void setEvents(engine::IEngineEvents*) override {}
    void shutdown() override {}

private:
    const std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
};

} // namespace testsupport
