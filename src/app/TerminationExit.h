// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SIGINT, SIGTERM and SIGHUP end the program the way File > Exit does. The engines first cancel
// their writes and wait for them (engine/TerminationSignals.h); then the main window is closed by
// command, which waits for the recorders still being released and saves the settings, and only
// once the window has gone is the event loop told to end. Quitting at once would skip both.
// Nobody may be there to answer a box after a signal, so the window reports its failures on
// standard error from then on.
//
// A second signal is the user insisting: the settings are saved if they can be and the program
// ends at once, whatever the first is still waiting for.
//
// Create one in main() after the QApplication and the UI channel, before the main window, and
// keep it until the window has gone.

#include "engine/TerminationSignals.h"

#include <atomic>
#include <functional>
#include <memory>

class TerminationExit {
public:
    // quit ends the event loop with the given status; it is called on the UI thread. endNow ends
    // the program at once with the given status (by default _exit); it may be called on any thread.
    explicit TerminationExit(std::function<void(int status)> quit, std::function<void(int status)> endNow = {});

    // The program's exit status: 128 + the signal once one was handled, else loopStatus.
    int exitStatus(int loopStatus) const;

private:
    void closeForSignal(int signal);
    void endAtOnce(int signal); // on the signal watcher's thread
    void saveAndEnd(int status);
    void end(int status);

    std::function<void(int)> m_quit;
    std::function<void(int)> m_endNow;
    int m_signalStatus = 0; // UI thread only
    std::atomic<bool> m_ended{false};
    // Items queued to the UI thread check this before touching the object.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Last: destroyed first, joining the threads that call the functions above.
    engine::TerminationSignalHandling m_handling;
};
