// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Watching recorders for a disc that may have changed (IDVDEngineX::WatchMedia), and the gate both
// backends pass their calls of the watcher's callback through.

#include <cstdint>
#include <functional>
#include <mutex>

namespace engine {

// Stops watching when destroyed; once the destructor has returned, no call of the callback is
// under way or will start.
class IMediaWatchX {
public:
    virtual ~IMediaWatchX() = default;
};

// The door between a backend's thread and a watcher's callback. close() waits for a call under
// way on another thread and lets none start afterwards; called from inside the callback (the
// callback destroying its own watch), it returns at once: the call under way is the caller's own.
class MediaWatchGate {
public:
    explicit MediaWatchGate(std::function<void(std::int16_t)> changed) : m_changed(std::move(changed)) {}
    MediaWatchGate(const MediaWatchGate&) = delete;
    MediaWatchGate& operator=(const MediaWatchGate&) = delete;

    void call(std::int16_t deviceIndex)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || !m_changed)
            return;
        try {
            m_changed(deviceIndex);
        } catch (...) {
            // A backend thread has no one to hand the exception to.
        }
    }

    void close()
    {
        std::lock_guard lock(m_mutex); // recursive: the callback may close its own gate
        m_closed = true;
    }

private:
    std::recursive_mutex m_mutex;
    std::function<void(std::int16_t)> m_changed;
    bool m_closed = false;
};

} // namespace engine
