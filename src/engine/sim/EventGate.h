// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The door between the engine's threads and the program's event sink. Any number of threads may
// pass through at once; changing the sink waits until every call into the old one has returned,
// so that after set(nullptr) the old sink is never entered again.

#include "engine/Engine.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace engine::sim {

class EventGate {
public:
    // May be called from inside a call into the sink: the caller's own calls are not waited for.
    void set(IEngineEvents* sink);
    // Calls fn with the current sink, if any. A sink that throws is ignored: an engine thread
    // has no one to hand the exception to.
    void call(const std::function<void(IEngineEvents&)>& fn);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    IEngineEvents* m_sink = nullptr;
    int m_active = 0;
};

} // namespace engine::sim
