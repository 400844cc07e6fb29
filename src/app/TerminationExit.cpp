#include "app/TerminationExit.h"

#include "app/unit_Main.h"
#include "platform/UiChannel.h"

#include <QPointer>

TerminationExit::TerminationExit(std::function<void(int)> quit)
    : m_quit(std::move(quit))
    , m_handling([this](int signal) { platform::post([this, signal] { closeForSignal(signal); }); })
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
        window->closeByCommand();
        // A burn or a command window that is still ending keeps the window open; it closes
        // itself afterwards, and the program ends with it.
        if (window && window->isVisible()) {
            QObject::connect(window, &QObject::destroyed, [this] { m_quit(m_signalStatus); });
            return;
        }
    }
    m_quit(m_signalStatus);
}
