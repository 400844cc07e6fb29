// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The application object, timing what the UI thread's event loop delivers, split by kind:
// wake-ups of the UI channel (which run the queued handlers), window repaints, timers, the rest.
// Only outermost deliveries count, so a paint inside a repaint is not counted twice. Times are
// the UI thread's CPU time, so that other processes on the machine do not inflate them.

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QThread>

#include <time.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

namespace bench {

class TimingApplication final : public QApplication {
public:
    enum Kind { Channel, Repaint, Timer, Other, KindCount };

    struct Totals {
        std::array<std::int64_t, KindCount> ns{};
        std::array<std::int64_t, KindCount> count{};
    };

    TimingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    void setCounting(bool on)
    {
        m_counting = on;
        if (on)
            m_totals = {};
    }
    const Totals& totals() const { return m_totals; }

    // Paint events of this widget (the progress list's viewport) are also timed on their own,
    // inside the repaint that sends them: each is handed to `seen` with its CPU time.
    void watchPaints(QObject* widget, std::function<void(const QPaintEvent&, std::int64_t ns)> seen)
    {
        m_watched = widget;
        m_seen = std::move(seen);
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_counting && receiver == m_watched && event->type() == QEvent::Paint &&
            QThread::currentThread() == thread()) {
            const std::int64_t start = threadCpuNs();
            const bool result = m_depth > 0 ? QApplication::notify(receiver, event) : notifyCounted(receiver, event);
            if (m_seen)
                m_seen(*static_cast<QPaintEvent*>(event), threadCpuNs() - start);
            return result;
        }
        if (QThread::currentThread() != thread() || !m_counting || m_depth > 0)
            return QApplication::notify(receiver, event);
        return notifyCounted(receiver, event);
    }

    static std::int64_t threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

private:
    bool notifyCounted(QObject* receiver, QEvent* event)
    {
        ++m_depth;
        const std::int64_t start = threadCpuNs();
        const bool result = QApplication::notify(receiver, event);
        const std::int64_t ns = threadCpuNs() - start;
        --m_depth;
        const Kind kind = kindOf(event->type());
        m_totals.ns[kind] += ns;
        ++m_totals.count[kind];
        return result;
    }

    static Kind kindOf(QEvent::Type type)
    {
        switch (type) {
        case QEvent::SockAct: return Channel;
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Paint: return Repaint;
        case QEvent::Timer: return Timer;
        default: return Other;
        }
    }

    bool m_counting = false;
    QObject* m_watched = nullptr;
    std::function<void(const QPaintEvent&, std::int64_t)> m_seen;
    int m_depth = 0; // UI thread only
    Totals m_totals;
};

} // namespace bench
