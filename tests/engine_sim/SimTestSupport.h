// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared by the simulated-engine tests: an engine from INI text and a sink that records events.

#include "engine/sim/SimEngine.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace simtest {

inline std::unique_ptr<engine::SimEngine> makeEngine(const QByteArray& text)
{
    QString reason;
    std::unique_ptr<engine::SimEngine> e = engine::createSimEngineFromText(text, &reason);
    if (!e)
        throw std::runtime_error(reason.toStdString());
    return e;
}

struct Event {
    bool isError = false;
    engine::WriteStatusArgs status; // for a status event
    std::int32_t errorImageId = 0;  // for an error event, read on the engine's thread
    std::int32_t errorType = 0;
    QString description;
    bool hasInner = false;
    QString innerDescription;
    std::thread::id thread;
};

class RecordingSink : public engine::IEngineEvents {
public:
    // Runs inside OnWriteStatus, on the engine's thread.
    std::function<void(const engine::WriteStatusArgs&, engine::WordBool&)> onStatus;

    void OnWriteStatus(const engine::WriteStatusArgs& args, engine::WordBool& bCancel) override
    {
        if (onStatus)
            onStatus(args, bCancel);
        Event e;
        e.status = args;
        e.thread = std::this_thread::get_id();
        add(std::move(e));
    }

    void OnWriteError(std::int32_t lImageID, const std::shared_ptr<engine::IWriteErrorX>& objError) override
    {
        Event e;
        e.isError = true;
        e.errorImageId = lImageID;
        e.errorType = objError->get_ErrorType();
        e.description = objError->get_Description();
        if (const auto inner = objError->get_InnerError()) {
            e.hasInner = true;
            e.innerDescription = inner->get_Description();
        }
        e.thread = std::this_thread::get_id();
        add(std::move(e));
    }

    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<Event> eventsOf(std::int32_t imageId) const
    {
        std::vector<Event> out;
        for (const Event& e : events())
            if ((e.isError ? e.errorImageId : e.status.lImageID) == imageId)
                out.push_back(e);
        return out;
    }

    // Waits until pred, given every event so far, holds.
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return pred(m_events); });
    }

    // Waits until a status event with this code (and at least this progress) arrived for this image.
    bool waitForStatus(std::int32_t imageId, std::int32_t status, int minProgress = 0) const
    {
        return waitFor([&](const std::vector<Event>& events) {
            for (const Event& e : events)
                if (!e.isError && e.status.lImageID == imageId && e.status.status == status &&
                    e.status.nImageProgress >= minProgress)
                    return true;
            return false;
        });
    }

private:
    void add(Event e)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// The status codes of the events, in order.
inline std::vector<std::int32_t> statuses(const std::vector<Event>& events)
{
    std::vector<std::int32_t> out;
    for (const Event& e : events)
        if (!e.isError)
            out.push_back(e.status.status);
    return out;
}

} // namespace simtest
