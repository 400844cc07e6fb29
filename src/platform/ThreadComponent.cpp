// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ThreadComponent.h"

#include "engine/Engine.h"
#include "platform/UiChannel.h"

#include <exception>

namespace platform {

ThreadComponent::ThreadComponent(Execute onExecute, Terminate onTerminate)
    : m_onExecute(std::move(onExecute)), m_onTerminate(std::move(onTerminate))
{
}

ThreadComponent::~ThreadComponent()
{
    join();
}

void ThreadComponent::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ThreadComponent::start()
{
    // A previous run may still be on its way out (it has posted its last item); wait for it.
    join();
    m_running.store(true);
    Execute execute = m_onExecute;
    Terminate terminate = m_onTerminate;
    m_thread = std::thread([this, execute, terminate] {
        QString failure;
        try {
            if (execute)
                execute();
        } catch (const engine::EngineError& e) {
            failure = e.text();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // Post before clearing the flag: whoever waits for isRunning() == false then knows the
        // terminate handler is queued behind everything the worker posted.
        if (terminate)
            post([terminate, failure] { terminate(failure); });
        m_running.store(false);
    });
}

} // namespace platform
