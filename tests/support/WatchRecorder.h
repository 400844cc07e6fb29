// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Records the calls of a media watch's callback (IDVDEngineX::WatchMedia), for the engine tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class WatchRecorder {
public:
    // The callback to hand to WatchMedia.
    std::function<void(std::int16_t)> callback()
    {
        return [this](std::int16_t index) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(index);
            m_changed.notify_all();
        };
    }

    int count() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_calls.size());
    }

    int countOf(std::int16_t index) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const std::int16_t i : m_calls)
            n += i == index ? 1 : 0;
        return n;
    }

    std::vector<std::int16_t> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Waits until the recorder `index` has had more than `seen` calls.
    bool waitForMoreThan(std::int16_t index, int seen,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15)) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            int n = 0;
            for (const std::int16_t i : m_calls)
                n += i == index ? 1 : 0;
            return n > seen;
        });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::int16_t> m_calls;
};
