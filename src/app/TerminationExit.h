#pragma once
// SIGINT, SIGTERM and SIGHUP end the program the way File > Exit does. The engines first cancel
// their writes and wait for them (engine/TerminationSignals.h); then the main window is closed by
// command, which waits for the recorders still being released and saves the settings, and only
// once the window has gone is the event loop told to end. Quitting at once would skip both.
//
// Create one in main() after the QApplication and the UI channel, before the main window, and
// keep it until the window has gone.

#include "engine/TerminationSignals.h"

#include <functional>

class TerminationExit {
public:
    // quit ends the event loop with the given status; it is called on the UI thread.
    explicit TerminationExit(std::function<void(int status)> quit);

    // The program's exit status: 128 + the signal once one was handled, else loopStatus.
    int exitStatus(int loopStatus) const;

private:
    void closeForSignal(int signal);

    std::function<void(int)> m_quit;
    int m_signalStatus = 0; // UI thread only
    engine::TerminationSignalHandling m_handling;
};
