/*
 * Stands in for the burning engine so that a window can be built without a drive. fakeEngine()
 * fixes the number of recorders, which GetDeviceCount() reports and GetDevice() checks its index
 * against. Devices and image jobs are made anew on each request and keep no state, and settings
 * passed to them are dropped.
 */
#pragma once
// The least engine a whole main window needs: zero or one recorder that reports "not ready", and
// image jobs that accept their settings but cannot write. Immutable, so any thread may call it.

#include "engine/Engine.h"

#include <memory>

namespace testsupport {

class FakeDevice final : public engine::IDeviceX {
public:
    QString get_DeviceName() override { return QStringLiteral("FAKE Recorder"); }
    std::int32_t get_DeviceIndex() override { return 0; }
    engine::WordBool get_CanWritePrimary() override { return engine::WordTrue; }
    engine::WordBool get_CanWriteSecondary() override { return engine::WordFalse; }
    // Not ready whatever the argument; a caller that asks for the media all the same gets an
    // EngineError, not a null pointer.
    engine::WordBool IsUnitReady(engine::WordBool) override { return engine::WordFalse; }
    std::shared_ptr<engine::IMediaInfoX> get_MediaInfo() override { throw engine::EngineError(QStringLiteral("no media")); }
    // Reports failure and leaves the caller's pointer as it was.
    engine::WordBool GetTrackInfo(std::int16_t, std::shared_ptr<engine::ITrackInfoX>&) override { return engine::WordFalse; }
    engine::WordBool OpenTray() override { return engine::WordTrue; }
    engine::WordBool CloseTray() override { return engine::WordTrue; }
    engine::WordBool ReserveDevice() override { return engine::WordTrue; }
    engine::WordBool ReleaseDevice() override { return engine::WordTrue; }
};

class FakeImage final : public engine::IDataImageX {
public:
    void put_TestWrite(engine::WordBool) override {}
    void put_Finalize(engine::WordBool) override {}
    void put_BufferUnderrunProtection(engine::WordBool) override {}
    void put_ImageID(std::int32_t) override {}
    void put_WriteMode(std::int32_t) override {}
    engine::WordBool WriteImage(const QString&, const std::shared_ptr<engine::IDeviceX>&) override
    {
        throw engine::EngineError(QStringLiteral("the fake engine cannot write"));
    }
    // WriteImage() throws at once, so there is never a running write to stop.
    void CancelWrite() override {}
};

class FakeEngine final : public engine::IDVDEngineX {
public:
    explicit FakeEngine(int recorders) : m_recorders(recorders) {}
    engine::WordBool ScanDevices(engine::WordBool) override { return engine::WordTrue; }
    std::int16_t GetDeviceCount() override { return static_cast<std::int16_t>(m_recorders); }
    std::shared_ptr<engine::IDeviceX> GetDevice(std::int16_t index) override
    {
        // With one recorder, index 0 passes and 1 throws; with none, every index throws.
        if (index < 0 || index >= m_recorders)
            throw engine::EngineError(QStringLiteral("no such recorder"));
        return std::make_shared<FakeDevice>();
    }
    std::shared_ptr<engine::IDataImageX> CreateDataImage() override { return std::make_shared<FakeImage>(); }
    // The receiver is not kept, so no event ever reaches it.
    void setEvents(engine::IEngineEvents*) override {}
    void shutdown() override {}

private:
    const int m_recorders;
};

inline std::unique_ptr<engine::IDVDEngineX> fakeEngine(int recorders)
{
    return std::make_unique<FakeEngine>(recorders);
}

} // namespace testsupport
