// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The engine's own threads: one per running write plus a short-lived one that delivers events
// raised on request. Threads that have ended are joined the next time one starts; the owner
// joins the rest before it goes away, so no thread outlives the engine.

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace engine::sim {

class SimThreads {
public:
    SimThreads() = default;
    ~SimThreads();
    SimThreads(const SimThreads&) = delete;
    SimThreads& operator=(const SimThreads&) = delete;

    void start(std::function<void()> body);
    // Waits until no thread of this set runs, not counting the calling thread if it is one.
    void waitIdle();
    // Waits until every thread has ended and joins them all. Not to be called from one of them.
    void joinAll();
    int running() const;
    bool isOwnThread() const;

private:
    struct Entry {
        std::thread thread;
        bool done = false;
    };
    void run(Entry* entry, const std::function<void()>& body);
    std::list<Entry> takeDoneLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Entry> m_threads;
    int m_running = 0;
};

} // namespace engine::sim
