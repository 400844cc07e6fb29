// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/sim/EventGate.h"

#include <QtGlobal>

namespace engine::sim {

namespace {

// How deep the current thread is inside calls through which gate: a sink that changes the sink
// from inside an event must not wait for itself.
thread_local const EventGate* t_gate = nullptr;
thread_local int t_depth = 0;

} // namespace

void EventGate::set(IEngineEvents* sink)
{
    std::unique_lock lock(m_mutex);
    m_sink = sink;
    const int own = t_gate == this ? t_depth : 0;
    m_idle.wait(lock, [&] { return m_active <= own; });
}

void EventGate::call(const std::function<void(IEngineEvents&)>& fn)
{
    IEngineEvents* sink = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_sink)
            return;
        sink = m_sink;
        ++m_active;
    }
    const EventGate* const outerGate = t_gate;
    const int outerDepth = t_depth;
    t_depth = t_gate == this ? t_depth + 1 : 1;
    t_gate = this;
    try {
        fn(*sink);
    } catch (const std::exception& e) {
        qWarning("simulated engine: an event handler threw: %s", e.what());
    } catch (...) {
        qWarning("simulated engine: an event handler threw");
    }
    t_gate = outerGate;
    t_depth = outerDepth;
    std::lock_guard lock(m_mutex);
    --m_active;
    m_idle.notify_all();
}

} // namespace engine::sim
