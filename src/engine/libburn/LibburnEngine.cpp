#include "engine/libburn/LibburnEngine.h"

#include "engine/TerminationSignals.h"
#include "engine/libburn/EngineCore.h"
#include "engine/libburn/LibburnRuntime.h"

namespace engine {

namespace {

class LibburnEngine final : public IDVDEngineX {
public:
    LibburnEngine(std::unique_ptr<lb::LibburnRuntime> runtime, std::shared_ptr<lb::EngineCore> core)
        : m_runtime(std::move(runtime)), m_core(std::move(core))
    {
        m_core->startThread();
        registerForTermination(this);
    }

    ~LibburnEngine() override
    {
        unregisterForTermination(this);
        m_core->close();
        m_core.reset();
        m_runtime.reset();
    }

    LibburnEngine(const LibburnEngine&) = delete;
    LibburnEngine& operator=(const LibburnEngine&) = delete;

    WordBool ScanDevices(WordBool mode) override { return m_core->scanDevices(fromWordBool(mode)); }
    std::int16_t GetDeviceCount() override { return m_core->deviceCount(); }
    std::shared_ptr<IDeviceX> GetDevice(std::int16_t index) override { return m_core->device(index); }
    std::shared_ptr<IDataImageX> CreateDataImage() override { return m_core->createJob(); }
    void setEvents(IEngineEvents* sink) override { m_core->setEvents(sink); }
    void shutdown() override { m_core->shutdown(); }

private:
    std::unique_ptr<lb::LibburnRuntime> m_runtime;
    std::shared_ptr<lb::EngineCore> m_core;
};

} // namespace

std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, QString* reason)
{
    return createLibburnEngine(stdioPaths, LibburnEngineOptions{}, reason);
}

std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, const LibburnEngineOptions& options,
                                                 QString* reason)
{
    std::unique_ptr<lb::LibburnRuntime> runtime = lb::LibburnRuntime::start(reason);
    if (!runtime)
        return nullptr;
    lb::EngineSettings settings;
    settings.pseudoPaths = stdioPaths;
    settings.scanOpticalDrives = options.scanOpticalDrives;
    settings.sources.pseudo = options.fifoForPseudoRecorders ? lb::SourceKind::Fifo : lb::SourceKind::Plain;
    settings.sources.fifoBytes = options.fifoBytes;
    return std::make_unique<LibburnEngine>(std::move(runtime), std::make_shared<lb::EngineCore>(std::move(settings)));
}

} // namespace engine
