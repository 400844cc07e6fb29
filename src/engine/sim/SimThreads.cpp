// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sim/SimThreads.h"

#include "engine/Engine.h"

#include <QtGlobal>

#include <exception>
#include <system_error>

namespace engine::sim {

namespace {
// Keeps a set of threads that mark themselves done under the mutex and are joined later by another
// thread. start collects the finished ones, and joinAll waits for the count to reach zero and
// joins what is left. This thread-local pointer is set by run and tells a thread which set it
// belongs to, so that waitIdle can leave its caller out of the count.
thread_local const SimThreads* t_owner = nullptr;
}

SimThreads::~SimThreads()
{
    joinAll();
}

void SimThreads::start(std::function<void()> body)
{
    std::list<Entry> finished;
    {
        std::lock_guard lock(m_mutex);
        finished = takeDoneLocked();
        Entry& entry = m_threads.emplace_back();
        // The new thread takes the lock at its end, so it cannot see its entry half-made.
        try {
            // The raw entry pointer stays valid because a std::list does not move its elements,
            // not even when splice hands them to another list.
            entry.thread = std::thread([this, e = &entry, b = std::move(body)] { run(e, b); });
        } catch (const std::system_error& e) {
            m_threads.pop_back();
            throw EngineError(
                QStringLiteral("the simulated engine cannot start a thread: %1").arg(QString::fromLocal8Bit(e.what())));
        }
        ++m_running;
    }
    for (Entry& e : finished)
        e.thread.join();
}

void SimThreads::run(Entry* entry, const std::function<void()>& body)
{
    t_owner = this;
    try {
        body();
    } catch (const std::exception& e) {
        qWarning("simulated engine: a thread ended with an error: %s", e.what());
    } catch (...) {
        qWarning("simulated engine: a thread ended with an error");
    }
    std::lock_guard lock(m_mutex);
    entry->done = true;
    --m_running;
    m_changed.notify_all();
}

std::list<SimThreads::Entry> SimThreads::takeDoneLocked()
{
    std::list<Entry> done;
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        // Taken before the splice, after which it would walk the other list.
        const auto next = std::next(it);
        if (it->done)
            done.splice(done.end(), m_threads, it);
        it = next;
    }
    return done;
}

void SimThreads::waitIdle()
{
    std::unique_lock lock(m_mutex);
    // Without this a callback on one of these threads would wait for itself. With two threads
    // running, such a caller waits until the count is 1.
    const int own = isOwnThread() ? 1 : 0;
    m_changed.wait(lock, [&] { return m_running <= own; });
}

void SimThreads::joinAll()
{
    std::list<Entry> finished;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_running == 0; });
        finished.swap(m_threads);
    }
    for (Entry& e : finished)
        e.thread.join();
}

int SimThreads::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool SimThreads::isOwnThread() const
{
    return t_owner == this;
}

} // namespace engine::sim
