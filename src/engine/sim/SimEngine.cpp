// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sim/SimEngine.h"

#include "engine/sim/SimCore.h"
#include "engine/sim/SimHandles.h"

#include "i18n/TextFile.h"

namespace engine {

namespace {

// Simulation files are a few lines long; this only keeps a wrong path from eating memory.
constexpr qint64 MaxSimFileBytes = 16 * 1024 * 1024;

// Puts the engine interface on top of a shared SimCore, which holds all state; recorder, job and
// watch objects made here share that core and can outlive the engine. The simulated calls follow a
// fixed order: log the call, throw if the operation is set to fail, then take effect, so a failing
// call is recorded but changes nothing. The inspection methods for tests go straight to the core
// without logging. The two factory functions at the end turn a file or its text into an engine.
enum class OpKind { Engine, Recorder, Job };

// Turns operation names into a bit set, ignoring surrounding spaces and letter case. The first bad
// name throws, and since callers build the set before handing it to the core, the previous set
// then stays in force. An empty list gives an empty set, which clears all failures of that target.
sim::OpSet opSet(const QStringList& names, OpKind kind)
{
    sim::OpSet set;
    for (const QString& name : names) {
        const std::optional<sim::Op> op = sim::opFromName(name.trimmed());
        if (!op)
            throw EngineError(QStringLiteral("unknown operation \"%1\"").arg(name));
        // Whatever is neither an engine nor a job operation counts as a recorder's. So
        // "ScanDevices" given to setThrows() is known but refused, as its kind is Engine.
        const OpKind actual = sim::isEngineOp(*op) ? OpKind::Engine
            : sim::isJobOp(*op)                    ? OpKind::Job
                                                   : OpKind::Recorder;
        if (actual != kind)
            throw EngineError(QStringLiteral("\"%1\" does not belong here").arg(name));
        set.set(static_cast<std::size_t>(*op));
    }
    return set;
}

// Keeps a watch going for as long as it lives; destroying it ends the watch. Its share of the core
// makes that possible even after the engine is gone.
class SimMediaWatch final : public IMediaWatchX {
public:
    SimMediaWatch(std::shared_ptr<sim::SimCore> core, std::shared_ptr<sim::SimCore::MediaWatcher> watcher)
        : m_core(std::move(core)), m_watcher(std::move(watcher))
    {
    }
    ~SimMediaWatch() override { m_core->unwatchMedia(m_watcher); }
    SimMediaWatch(const SimMediaWatch&) = delete;
    SimMediaWatch& operator=(const SimMediaWatch&) = delete;

private:
    std::shared_ptr<sim::SimCore> m_core;
    std::shared_ptr<sim::SimCore::MediaWatcher> m_watcher;
};

} // namespace

SimEngine::SimEngine(sim::SimConfig config) : m_core(std::make_shared<sim::SimCore>(std::move(config))) {}

SimEngine::~SimEngine()
{
    // Called here and not left to the core's destructor, because handles still held elsewhere can
    // keep the core alive long after the engine.
    m_core->close();
}

WordBool SimEngine::ScanDevices(WordBool mode)
{
    m_core->log(QStringLiteral("Engine.ScanDevices(%1)").arg(mode));
    m_core->checkEngineThrow(sim::Op::ScanDevices);
    m_core->scan(fromWordBool(mode));
    // Reports success even when the scan lists nothing; the empty list shows only through
    // GetDeviceCount().
    return WordTrue;
}

std::int16_t SimEngine::GetDeviceCount()
{
    m_core->log(QStringLiteral("Engine.GetDeviceCount"));
    m_core->checkEngineThrow(sim::Op::GetDeviceCount);
    return static_cast<std::int16_t>(m_core->listedCount());
}

std::shared_ptr<IDeviceX> SimEngine::GetDevice(std::int16_t index)
{
    m_core->log(QStringLiteral("Engine.GetDevice(%1)").arg(index));
    m_core->checkEngineThrow(sim::Op::GetDevice);
    // The limit is what the last scan listed, not what the file describes: after an empty scan
    // even index 0 is refused.
    if (index < 0 || index >= m_core->listedCount())
        throw EngineError(QStringLiteral("GetDevice: no recorder with index %1").arg(index));
    return std::make_shared<sim::SimDevice>(m_core, index);
}

std::shared_ptr<IDataImageX> SimEngine::CreateDataImage()
{
    m_core->log(QStringLiteral("Engine.CreateDataImage"));
    m_core->checkEngineThrow(sim::Op::CreateDataImage);
    // The job is created only after the check, so a call that throws uses up no job number and the
    // n-th successful call yields job n.
    return std::make_shared<sim::SimJob>(m_core, m_core->createJob());
}

void SimEngine::setEvents(IEngineEvents* sink)
{
    m_core->setSink(sink);
}

void SimEngine::shutdown()
{
    m_core->shutdown();
}

std::unique_ptr<IMediaWatchX> SimEngine::WatchMedia(const std::vector<std::int16_t>& deviceIndexes,
                                                    std::function<void(std::int16_t deviceIndex)> changed)
{
    QStringList listed;
    for (const std::int16_t index : deviceIndexes)
        listed << QString::number(index);
    // Indexes 0 and 2 are logged as "Engine.WatchMedia(0,2)". No failure check follows, as Op has
    // no entry for this call.
    m_core->log(QStringLiteral("Engine.WatchMedia(%1)").arg(listed.join(QLatin1Char(','))));
    // All indexes are checked before the watch starts, so one bad index means that none is
    // watched.
    for (const std::int16_t index : deviceIndexes)
        if (index < 0 || index >= m_core->listedCount())
            throw EngineError(QStringLiteral("WatchMedia: no recorder with index %1").arg(index));
    return std::make_unique<SimMediaWatch>(m_core, m_core->watchMedia(deviceIndexes, std::move(changed)));
}

QStringList SimEngine::callLog() const
{
    return m_core->callLog();
}

void SimEngine::clearCallLog()
{
    m_core->clearCallLog();
}

int SimEngine::driveCount() const
{
    return m_core->driveCount();
}

const sim::DriveConfig& SimEngine::driveConfig(int drive) const
{
    // SimCore::drive() does not check its index, so it has to be done here. The returned reference
    // points into the core's constant configuration and needs no lock, but must not be used after
    // the core is gone.
    if (drive < 0 || drive >= m_core->driveCount())
        throw EngineError(QStringLiteral("no simulated recorder %1").arg(drive));
    return m_core->drive(drive);
}

sim::SimDriveState SimEngine::driveState(int drive) const
{
    return m_core->driveState(drive);
}

void SimEngine::changeDrive(int drive, const std::function<void(sim::SimDriveState&)>& change)
{
    m_core->changeDrive(drive, change);
    // Comes after the change, so that watchers who read the state find the new one. A bad index
    // has already thrown above, and nobody is told.
    m_core->mediaChanged(drive);
}

int SimEngine::runningWrites() const
{
    return m_core->runningWrites();
}

void SimEngine::setThrows(int drive, const QStringList& operations)
{
    // Replaces the recorder's whole set, including what the file's Throw key gave it.
    m_core->setDriveThrows(drive, opSet(operations, OpKind::Recorder));
}

void SimEngine::setEngineThrows(const QStringList& operations)
{
    m_core->setEngineThrows(opSet(operations, OpKind::Engine));
}

void SimEngine::setJobThrows(int job, const QStringList& operations)
{
    m_core->setJobThrows(job, opSet(operations, OpKind::Job));
}

void SimEngine::setCallHook(std::function<void(const QString& call)> hook)
{
    m_core->setCallHook(std::move(hook));
}

void SimEngine::raiseWriteStatus(const WriteStatusArgs& args)
{
    m_core->injectStatus(args);
}

void SimEngine::raiseWriteError(std::int32_t lImageID, std::int32_t errorType, const QString& description,
                                const std::optional<QString>& innerDescription)
{
    // No recorder is passed, so makeError() takes its default of -1 and no recorder's failing
    // operations apply to this error.
    m_core->injectError(lImageID, m_core->makeError(errorType, description, innerDescription));
}

std::unique_ptr<SimEngine> createSimEngineFromText(const QByteArray& text, QString* reason, const QString& sourceName)
{
    std::optional<sim::SimConfig> config = sim::parseSimConfig(text, sourceName, reason);
    if (!config)
        return nullptr;
    return std::make_unique<SimEngine>(std::move(*config));
}

std::unique_ptr<IDVDEngineX> createSimEngine(const QString& simFile, QString* reason)
{
    // Stores the reason if the caller wants one and returns a null pointer, which converts to the
    // empty result of createSimEngine().
    const auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return nullptr;
    };
    if (simFile.isEmpty())
        return refuse(QStringLiteral("QUORVEL_SIM_DRIVES names no simulation file"));
    // A FIFO here would hold the start until someone writes to it.
    const i18n::TextFile file = i18n::readTextFile(simFile, MaxSimFileBytes);
    // A missing file gets a fixed wording; for other failures the reader's own reason goes into
    // the brackets.
    if (file.outcome != i18n::TextFile::Read)
        return refuse(
            QStringLiteral("%1: cannot read the simulation file (%2)")
                .arg(simFile,
                     file.outcome == i18n::TextFile::Missing ? QStringLiteral("it does not exist") : file.reason));
    const QByteArray& bytes = file.contents;
    return createSimEngineFromText(bytes, reason, simFile);
}

} // namespace engine
