// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one way from worker and engine threads to the user-interface thread: a first-in-first-out
// queue of functions, drained on the UI thread in the order they were issued.
//
// The queue is guarded by a std::mutex and Qt is used only to wake the UI thread (an eventfd
// watched by a QSocketNotifier). Handing functors over through Qt's own queued invocation makes
// ThreadSanitizer report races inside Qt that it cannot see the locks of.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;

namespace platform {

class UiChannel : public QObject {
    Q_OBJECT
public:
    // Create exactly one, on the UI thread, after the QApplication.
    UiChannel();
    ~UiChannel() override;
    UiChannel(const UiChannel&) = delete;
    UiChannel& operator=(const UiChannel&) = delete;

    static UiChannel* instance();

    void post(std::function<void()> fn);
    void send(std::function<void()> fn);

    // Runs every queued item now (UI thread only); returns how many ran. Used where the UI
    // thread must see all effects issued so far, e.g. before tearing state down.
    int drain();

    bool isUiThread() const;

private:
    void wake();
    void onReadable();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    int m_eventFd = -1;
    bool m_draining = false;
    QSocketNotifier* m_notifier = nullptr;
};

// Queues fn to the UI thread and returns at once. Items run in the order they were posted.
void post(std::function<void()> fn);
// Queues fn and waits until it has run. On the UI thread it runs fn at once.
void send(std::function<void()> fn);

} // namespace platform
