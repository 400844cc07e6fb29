// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Engine events of a benchmark: the end status of each image ID, when each raised its first
// status, and each error text on stderr.

#include "engine/Engine.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

class EndWatcher final : public engine::IEngineEvents {
public:
    void OnWriteStatus(const engine::WriteStatusArgs& args, engine::WordBool&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_firstStatus.try_emplace(args.lImageID, std::chrono::steady_clock::now());
        if (args.status < engine::WriteStatusCompleted || args.status > engine::WriteStatusFailed)
            return;
        m_ends[args.lImageID] = args.status;
        m_changed.notify_all();
    }
    void OnWriteError(std::int32_t id, const std::shared_ptr<engine::IWriteErrorX>& error) override
    {
        const QString text =
            error->get_ErrorType() == 1 ? error->get_InnerError()->get_Description() : error->get_Description();
        std::fprintf(stderr, "recorder %d: %s\n", id, qPrintable(text));
    }
    // The end status of every image ID, once `count` writes have ended.
    std::map<int, int> waitForAll(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ends.size() >= count; });
        return m_ends;
    }

    // When each write raised its first status: how long its start took.
    std::map<int, std::chrono::steady_clock::time_point> firstStatus()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_firstStatus;
    }

private:
    std::mutex m_mutex;
    std::map<int, std::chrono::steady_clock::time_point> m_firstStatus;
    std::condition_variable m_changed;
    std::map<int, int> m_ends;
};
