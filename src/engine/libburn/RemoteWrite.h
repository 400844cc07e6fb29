// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One write as the program drives it: a helper process that writes the image to one recorder,
// watched by a thread of its own that turns the helper's lines into the engine's events, passes
// cancels on, and kills a helper that misses its deadline. After the end the helper keeps the
// drive until it is told to let it go, with or without opening the tray.

#include "engine/libburn/ChildProcess.h"
#include "engine/libburn/WriteRun.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace engine::lb {

class RemoteCore;
struct RemoteRecord;

// A job's WriteResult, shared by the job and its writes: a write fills it before it delivers its
// end status, the job's next write empties it.
class JobResult {
public:
    void set(const WriteResult& result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
    }
    WriteResult get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_result;
    }

private:
    mutable std::mutex m_mutex;
    WriteResult m_result;
};

class RemoteWrite {
public:
    RemoteWrite(RemoteCore& core, std::uint64_t jobKey, WriteSettings settings, QString imagePath,
                std::shared_ptr<RemoteRecord> record, std::shared_ptr<JobResult> result);
    ~RemoteWrite(); // joins the thread
    RemoteWrite(const RemoteWrite&) = delete;
    RemoteWrite& operator=(const RemoteWrite&) = delete;

    // Starts the thread; with a refusal text the write ends at once with that error.
    void start(const QString& refusal = {});
    void cancel() { m_cancel.store(true); }
    const std::shared_ptr<RemoteRecord>& record() const { return m_record; }
    // True until the helper has let the drive go (or died).
    bool holdsDrive() const;
    bool ended() const { return m_ended.load(); }
    // Tells a finished write's helper to let the drive go and waits until it has. False with
    // *error when the drive could not be let go as asked (the tray did not open).
    // Without `wait` it only asks, and returns true.
    bool letGo(bool eject, QString* error, bool wait = true);

private:
    enum class LetGo { Waiting, Release, Eject };

    void run(const QString& refusal);
    void fail(const QString& text);
    void endWith(const WriteStatusArgs& status);
    void handOver(ChildProcess& helper);

    RemoteCore& m_core;
    const std::uint64_t m_jobKey;
    const WriteSettings m_settings;
    const QString m_imagePath;
    const std::shared_ptr<RemoteRecord> m_record;
    const std::shared_ptr<JobResult> m_result;
    WriteResult m_reported; // the helper's result line; only the write's thread uses it
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_ended{false};
    std::int16_t m_lastPercent = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    LetGo m_letGo = LetGo::Waiting; // guarded by m_mutex
    bool m_released = false;        // guarded by m_mutex
    QString m_letGoError;           // guarded by m_mutex
    std::thread m_thread;
};

} // namespace engine::lb
