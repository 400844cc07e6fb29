// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/LibburnEngine.h"

#include "engine/TerminationSignals.h"
#include "engine/libburn/RecorderHelper.h"
#include "engine/libburn/RemoteCore.h"

#include <atomic>

namespace engine {

namespace {

// Two engines would send two helpers to the same drive at once.
std::atomic<bool> g_engineRunning{false};

// Passes the engine interface on to one shared RemoteCore; apart from converting the scan flag it
// adds no logic. An instance expects g_engineRunning to be set already, because its destructor
// clears that flag, so it has to be made through createLibburnEngine.
class LibburnEngine final : public IDVDEngineX {
public:
    explicit LibburnEngine(std::shared_ptr<lb::RemoteCore> core) : m_core(std::move(core))
    {
        registerForTermination(this);
    }

    ~LibburnEngine() override
    {
        // Unregister before the core closes, so termination handling no longer holds a pointer to
        // an engine that is being taken apart.
        unregisterForTermination(this);
        m_core->close();
        m_core.reset();
        // Cleared last: until this engine has closed the core and dropped its reference,
        // createLibburnEngine keeps refusing a second one.
        g_engineRunning.store(false);
    }

    LibburnEngine(const LibburnEngine&) = delete;
    LibburnEngine& operator=(const LibburnEngine&) = delete;

    WordBool ScanDevices(WordBool mode) override { return m_core->scanDevices(fromWordBool(mode)); }
    std::int16_t GetDeviceCount() override { return m_core->deviceCount(); }
    std::shared_ptr<IDeviceX> GetDevice(std::int16_t index) override { return m_core->device(index); }
    std::shared_ptr<IDataImageX> CreateDataImage() override { return m_core->createJob(); }
    void setEvents(IEngineEvents* sink) override { m_core->setEvents(sink); }
    void shutdown() override { m_core->shutdown(); }
    std::unique_ptr<IMediaWatchX> WatchMedia(const std::vector<std::int16_t>& deviceIndexes,
                                             std::function<void(std::int16_t)> changed) override
    {
        return m_core->watchMedia(deviceIndexes, std::move(changed));
    }

private:
    std::shared_ptr<lb::RemoteCore> m_core;
};

} // namespace

std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, QString* reason)
{
    return createLibburnEngine(stdioPaths, LibburnEngineOptions{}, reason);
}

std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, const LibburnEngineOptions& options,
                                                 QString* reason)
{
    QString why;
    lb::RemoteSettings settings;
    // Looked up before the running flag is claimed, so a missing helper returns with the flag
    // untouched and a later attempt can still succeed.
    settings.helper = lb::findRecorderHelper(&why);
    if (settings.helper.isEmpty()) {
        if (reason)
            *reason = why;
        return nullptr;
    }
    // The exchange tests and sets in one step: of two threads that arrive together, only one sees
    // false and goes on.
    if (g_engineRunning.exchange(true)) {
        if (reason)
            *reason = QStringLiteral("the libburn engine is already running in this process");
        return nullptr;
    }
    settings.pseudoPaths = stdioPaths;
    settings.scanOpticalDrives = options.scanOpticalDrives;
    settings.pseudoReadAheadBytes = options.fifoForPseudoRecorders ? options.fifoBytes : 0;
    // Zero or a negative value leaves the deadline that RemoteSettings starts with.
    if (options.cancelDeadline.count() > 0)
        settings.cancelDeadline = options.cancelDeadline;
    return std::make_unique<LibburnEngine>(std::make_shared<lb::RemoteCore>(std::move(settings)));
}

} // namespace engine
