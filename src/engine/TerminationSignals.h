// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal or the session going away) for a program that may be
// writing discs. While a TerminationSignalHandling object exists, such a signal does not end the
// program at once: every running write of every live engine is cancelled, the engines wait until
// their writes have ended, and then afterStop runs with the signal number, on a helper thread.
// By default afterStop ends the program with status 128 + signal. The first signal is taken to end
// the program; a second one, while the first is still under way or after it, runs onSecondSignal
// on another helper thread (by default the program ends at once with status 128 + signal), and a
// third ends the program at once whatever the second is doing.
//
// Create one in main() after the QApplication and keep it until main() returns. Engines register
// themselves; no other call is needed.

#include "engine/Engine.h"

#include <functional>
#include <thread>

namespace engine {

class TerminationSignalHandling {
public:
    // Installs the handlers. Only one may exist at a time (std::logic_error otherwise).
    explicit TerminationSignalHandling(std::function<void(int signal)> afterStop = {},
                                       std::function<void(int signal)> onSecondSignal = {});
    // Puts the previous handlers back.
    ~TerminationSignalHandling();
    TerminationSignalHandling(const TerminationSignalHandling&) = delete;
    TerminationSignalHandling& operator=(const TerminationSignalHandling&) = delete;

private:
    void watch();

    std::function<void(int)> m_afterStop;
    std::function<void(int)> m_onSecondSignal;
    std::thread m_watcher;
    std::thread m_stopper; // cancels the writes after the first signal
};

// The first termination signal the handling in place has heard, or 0. It is known before any
// write is cancelled, so that what the writes' ending sets off can tell it was a signal's doing
// (afterStop comes only after the writes have ended).
int firstTerminationSignal();

// An engine whose writes a termination signal must stop. Called by the engines themselves;
// unregistering waits until a stop under way has finished with the engine.
void registerForTermination(IDVDEngineX* engine);
void unregisterForTermination(IDVDEngineX* engine);

} // namespace engine
