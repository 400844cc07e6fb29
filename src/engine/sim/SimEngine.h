// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The simulated engine: recorders, discs and write outcomes described by an INI file (the keys
// are listed at the top of SimConfig.cpp). Tests reach its inspection calls through
// dynamic_cast<engine::SimEngine*> on the IDVDEngineX.

#include "engine/Engine.h"
#include "engine/sim/SimConfig.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

namespace engine {

namespace sim {
class SimCore;
}

class SimEngine final : public IDVDEngineX {
public:
    explicit SimEngine(sim::SimConfig config);
    // Cancels every write and joins every thread of the engine. Not to be run from an event.
    ~SimEngine() override;
    SimEngine(const SimEngine&) = delete;
    SimEngine& operator=(const SimEngine&) = delete;

    WordBool ScanDevices(WordBool mode) override;
    std::int16_t GetDeviceCount() override;
    std::shared_ptr<IDeviceX> GetDevice(std::int16_t index) override;
    std::shared_ptr<IDataImageX> CreateDataImage() override;
    void setEvents(IEngineEvents* sink) override;
    void shutdown() override;
    // Indexes are those GetDevice takes (the N of [DriveN]); an index the last scan did not list
    // throws. The callback runs on the engine's own thread at each disc of the Discs schedule,
    // each OpenTray and CloseTray, and each changeDrive.
    std::unique_ptr<IMediaWatchX> WatchMedia(const std::vector<std::int16_t>& deviceIndexes,
                                             std::function<void(std::int16_t deviceIndex)> changed) override;

    // ---- inspection, for tests

    // Every call into the engine and its objects, oldest first: "Engine.ScanDevices(0)",
    // "Engine.GetDevice(1)", "Drive1.IsUnitReady(-1)", "Drive1.GetTrackInfo(1)",
    // "Drive1.get_MediaType", "Drive1.Track1.get_IsBlank", "Job3.put_TestWrite(-1)",
    // "Job3.WriteImage(/x.iso,Drive1)", "Job3.CancelWrite", "WriteError.get_Description",
    // "InnerError.get_Description". DriveN is [DriveN] of the file; jobs count from 1 in the
    // order CreateDataImage made them. A call that throws is logged too. The log keeps the
    // newest entries only (sim::SimCore::CallLogLimit).
    QStringList callLog() const;
    void clearCallLog();

    int driveCount() const; // every recorder of the file, whatever the last scan listed
    const sim::DriveConfig& driveConfig(int drive) const;
    sim::SimDriveState driveState(int drive) const;
    // Changes a recorder's state (readiness, tray, disc); `writing` cannot be changed. The
    // recorder's watchers hear of it.
    void changeDrive(int drive, const std::function<void(sim::SimDriveState&)>& change);
    int runningWrites() const;

    // From now on exactly these operations throw: on one recorder (setThrows), on the engine
    // itself (setEngineThrows) or on job n, the n-th that CreateDataImage made (setJobThrows,
    // for the put_* settings). An empty list makes them work again. Names as in the file's Throw
    // key; an unknown name or one of the wrong kind throws EngineError.
    void setThrows(int drive, const QStringList& operations);
    void setEngineThrows(const QStringList& operations);
    void setJobThrows(int job, const QStringList& operations);
    // Called on the calling thread with each call-log entry, before the call takes effect (and
    // before it throws, if it does). May block the caller; must not call into the engine.
    void setCallHook(std::function<void(const QString& call)> hook);

    // Raise any event, from the engine's own thread, after the events asked for before it.
    void raiseWriteStatus(const WriteStatusArgs& args);
    // With no inner description, get_InnerError gives nullptr.
    void raiseWriteError(std::int32_t lImageID, std::int32_t errorType, const QString& description,
                         const std::optional<QString>& innerDescription);

private:
    std::shared_ptr<sim::SimCore> m_core;
};

// Reads the simulation file; on a missing, unreadable or malformed file returns nullptr and
// sets *reason (naming the file and, for a malformed value, its line).
std::unique_ptr<IDVDEngineX> createSimEngine(const QString& simFile, QString* reason);

// The same from the text of a simulation file; sourceName stands for the file in *reason.
std::unique_ptr<SimEngine> createSimEngineFromText(const QByteArray& text, QString* reason,
                                                   const QString& sourceName = QStringLiteral("<simulation text>"));

} // namespace engine
