// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/TerminationExit.h"

#include "app/unit_Main.h"
#include "burn/BurnControl.h"
#include "platform/UiChannel.h"

#include <QPointer>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace {

void exitAtOnce(int status)
{
    std::fflush(stderr);
    _exit(status);
}

// How long a second signal waits for the UI thread to save the settings. Saving takes a moment;
// a UI thread that is held longer waits on a recorder that does not answer.
constexpr auto SaveGrace = std::chrono::seconds(1);

} // namespace

TerminationExit::TerminationExit(std::function<void(int)> quit, std::function<void(int)> endNow)
    : m_quit(std::move(quit)), m_endNow(endNow ? std::move(endNow) : std::function<void(int)>(exitAtOnce)),
      m_handling(
          [this](int signal) {
              platform::post([this, alive = std::weak_ptr<int>(m_alive), signal] {
                  if (!alive.expired())
                      closeForSignal(signal);
              });
          },
          [this](int signal) { endAtOnce(signal); })
{
}

int TerminationExit::exitStatus(int loopStatus) const
{
    return m_signalStatus != 0 ? m_signalStatus : loopStatus;
}

void TerminationExit::closeForSignal(int signal)
{
    m_signalStatus = 128 + signal;
    const QPointer<Tfrm_Main> window = frm_Main;
    if (window && window->isVisible()) {
        window->beginTermination();
        window->closeByCommand();
        // A burn or a command window that is still ending keeps the window open; it closes
        // itself afterwards, and the program ends with it.
        if (window && window->isVisible()) {
            QObject::connect(window, &QObject::destroyed, window, [this] { m_quit(m_signalStatus); });
            return;
        }
    }
    m_quit(m_signalStatus);
}

void TerminationExit::endAtOnce(int signal)
{
    const int status = 128 + signal;
    platform::post([this, alive = std::weak_ptr<int>(m_alive), status] {
        if (!alive.expired())
            saveAndEnd(status);
    });
    const auto deadline = std::chrono::steady_clock::now() + SaveGrace;
    while (!m_ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    end(status);
}

void TerminationExit::saveAndEnd(int status)
{
    if (m_ended.exchange(true))
        return;
    if (frm_Main) {
        frm_Main->beginTermination();
        frm_Main->SaveSettings();
        // The discs in flight are recorded as interrupted now, not left to the next start.
        if (frm_Main->Burn)
            frm_Main->Burn->recordWritesInFlight();
    }
    m_endNow(status);
}

void TerminationExit::end(int status)
{
    if (!m_ended.exchange(true))
        m_endNow(status);
}
