// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Stands between the engine and the main window as the engine's event sink and times each write
// status on the UI thread. It hands an event over exactly as the window does itself (one item
// through the window's UI channel, dropped if the window is gone, then the burn control's
// writeStatus), with
// clock reads around the handler; the readings are stored after the last clock read, so
// storing them is not counted. The wall-clock figure is what the UI waited; the CPU-time figure
// (whose two clock reads are system calls, some 0.5 us of it) tells work from preemption.

#include "TimingApplication.h"

#include "app/unit_Main.h"
#include "engine/Engine.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct EventTiming {
    std::int32_t status = 0;
    std::int64_t handlerNs = 0;    // inside the burn control's writeStatus, on the UI thread
    std::int64_t handlerCpuNs = 0; // the same in the UI thread's CPU time
    std::int64_t handOverNs = 0;   // from the engine raising the event to the handler's start
};

class EventProbe final : public engine::IEngineEvents {
public:
    // The records are allocated and touched here, so that filling them does not show as memory
    // growth of the program.
    EventProbe(Tfrm_Main& window, std::size_t expectedEvents) : m_window(window), m_timings(expectedEvents) {}

    void OnWriteStatus(const engine::WriteStatusArgs& args, engine::WordBool& /*bCancel*/) override
    {
        const Clock::time_point raised = Clock::now();
        m_window.postToWindow([this, args, raised] {
            const std::int64_t cpuStart = TimingApplication::threadCpuNs();
            const Clock::time_point start = Clock::now();
            m_window.Burn->writeStatus(args);
            const Clock::time_point end = Clock::now();
            const std::int64_t cpuEnd = TimingApplication::threadCpuNs();
            const EventTiming timing{args.status, nanoseconds(end - start), cpuEnd - cpuStart,
                                     nanoseconds(start - raised)};
            if (m_used < m_timings.size())
                m_timings[m_used] = timing;
            else
                m_timings.push_back(timing);
            ++m_used;
        });
    }

    void OnWriteError(std::int32_t lImageID, const std::shared_ptr<engine::IWriteErrorX>& objError) override
    {
        m_window.Burn->OnWriteError(lImageID, objError);
    }

    // UI thread only.
    std::size_t handled() const { return m_used; }
    std::size_t recordBytes() const { return m_timings.capacity() * sizeof(EventTiming); }
    std::vector<EventTiming> timings() const
    {
        return {m_timings.begin(), m_timings.begin() + static_cast<std::ptrdiff_t>(m_used)};
    }

private:
    static std::int64_t nanoseconds(Clock::duration d)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    }

    Tfrm_Main& m_window;
    std::vector<EventTiming> m_timings; // written on the UI thread only
    std::size_t m_used = 0;
};

} // namespace bench
