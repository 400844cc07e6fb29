// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The libburn engine as the program's process runs it: it holds no drive and makes no libburn
// call. Every command on a recorder (look at its disc, write, move its tray) runs in a helper
// process of its own (RecorderHelper.h), so a drive that hangs or a crash inside libburn costs
// only that recorder's disc, and no drive stays taken between commands.
//
// Deadlines: a write that has not ended 30 seconds after it was asked to cancel, and any other
// command that has not ended within its own limit, has its helper killed; only its own recorder
// fails ("The recorder stopped responding."). A helper that ends without finishing its write
// fails its recorder with "The recorder's process ended unexpectedly.".

#include "engine/Engine.h"
#include "engine/libburn/DriveRecord.h"
#include "engine/libburn/RecorderProtocol.h"
#include "engine/libburn/WriteRun.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace engine::lb {

class RemoteWrite;
class JobResult;

struct RemoteSettings {
    QString helper; // the helper program
    QStringList pseudoPaths;
    bool scanOpticalDrives = true;
    int pseudoReadAheadBytes = 0; // 0: pseudo-recorders are fed straight from the file
    std::chrono::milliseconds cancelDeadline{std::chrono::seconds(30)};
    std::chrono::milliseconds commandDeadline{std::chrono::seconds(60)};
    std::chrono::milliseconds scanDeadline{std::chrono::seconds(180)};
};

// One recorder as the program knows it between commands.
struct RemoteRecord {
    RemoteRecord(DriveIdentity id, std::int32_t number) : identity(std::move(id)), index(number) {}
    const DriveIdentity identity;
    const std::int32_t index;
    std::mutex commands;                          // one command at a time on a drive
    std::optional<protocol::LookResult> lastLook; // guarded by commands
    std::atomic<int> handles{0};                  // the program's handles on it
};

class RemoteCore : public std::enable_shared_from_this<RemoteCore> {
public:
    explicit RemoteCore(RemoteSettings settings);
    ~RemoteCore();
    RemoteCore(const RemoteCore&) = delete;
    RemoteCore& operator=(const RemoteCore&) = delete;

    // Ends every write and lets every drive go. Afterwards no write starts.
    void close();

    // IDVDEngineX
    WordBool scanDevices(bool thorough);
    std::int16_t deviceCount();
    std::shared_ptr<IDeviceX> device(std::int16_t index);
    std::shared_ptr<IDataImageX> createJob();
    void setEvents(IEngineEvents* sink);
    void shutdown();
    std::unique_ptr<IMediaWatchX> watchMedia(const std::vector<std::int16_t>& indexes,
                                             std::function<void(std::int16_t)> changed);

    // IDeviceX
    bool isUnitReady(RemoteRecord& record, bool wait);
    std::optional<DiscLayout> discLayout(RemoteRecord& record);
    DiscFinding finding(RemoteRecord& record);
    void moveTray(RemoteRecord& record, bool open);
    void release(RemoteRecord& record);
    // The program holds no handle on the record any more: a finished write lets its drive go,
    // without this thread (often the user interface's) waiting for it.
    void handlesGone(RemoteRecord& record);

    // IDataImageX
    // Empties *result (the job's) once the write is accepted; the write fills it before its end.
    void requestWrite(std::uint64_t jobKey, const WriteSettings& settings, const QString& imagePath,
                      const std::shared_ptr<RemoteRecord>& record, const std::shared_ptr<JobResult>& result);
    void cancelWrite(std::uint64_t jobKey);

    // For RemoteWrite: events to the program, from the write's own thread.
    void deliverError(std::int32_t imageId, const std::shared_ptr<IWriteErrorX>& error);
    // Returns true when the handler asked to cancel.
    bool deliverStatus(const WriteStatusArgs& status);
    // The end status of a write is about to be delivered: its job may write again once the
    // handler hears of it, and shutdown() waits for the delivery.
    void endOfWrite(std::uint64_t jobKey);
    void endDelivered();
    const RemoteSettings& settings() const { return m_settings; }

private:
    // The finished write whose helper still holds the record's drive, if any (told to let go).
    std::shared_ptr<RemoteWrite> holderOf(const RemoteRecord& record);
    std::shared_ptr<RemoteWrite> runningWriteOf(const RemoteRecord& record);
    bool letGoOfFinishedWrite(RemoteRecord& record, bool eject, QString* error);
    std::optional<protocol::LookResult> look(RemoteRecord& record, bool wait);

    const RemoteSettings m_settings;

    std::mutex m_state;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<RemoteRecord>> m_records;
    std::vector<DriveIdentity> m_opticalDrives;
    bool m_opticalScanned = false;
    std::map<std::uint64_t, std::shared_ptr<RemoteWrite>> m_activeJobs; // not yet ended
    std::vector<std::shared_ptr<RemoteWrite>> m_writes;                 // every write not yet joined
    std::uint64_t m_nextJobKey = 1;
    int m_endsUnderWay = 0;
    bool m_shutdown = false;

    // A call into the sink holds m_delivery; m_sinkMutex guards the pointer.
    std::mutex m_delivery;
    std::mutex m_sinkMutex;
    IEngineEvents* m_sink = nullptr;
};

} // namespace engine::lb
