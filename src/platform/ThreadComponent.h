// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A worker-thread component: runs an execute handler on a new thread and, once the handler has
// returned or thrown, runs the terminate handler on the UI thread (through the UI channel).
// The thread is joined before the component is destroyed.

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

class ThreadComponent {
public:
    using Execute = std::function<void()>;
    // failure is empty when the execute handler returned, else the text of what it threw.
    using Terminate = std::function<void(const QString& failure)>;

    ThreadComponent() = default;
    explicit ThreadComponent(Execute onExecute, Terminate onTerminate = {});
    ~ThreadComponent();
    ThreadComponent(const ThreadComponent&) = delete;
    ThreadComponent& operator=(const ThreadComponent&) = delete;

    void setOnExecute(Execute fn) { m_onExecute = std::move(fn); }
    void setOnTerminate(Terminate fn) { m_onTerminate = std::move(fn); }

    // Starts the execute handler on a new thread. A previous run is joined first, so the caller
    // waits if it has not quite ended yet: never start a component whose handler may be waiting
    // for the caller.
    void start();
    // True from start() until the execute handler has returned or thrown.
    bool isRunning() const { return m_running.load(); }
    // Waits for the thread to end (not for the terminate handler, which runs on the UI thread).
    void join();

private:
    Execute m_onExecute;
    Terminate m_onTerminate;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

} // namespace platform
