#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal or the session going away) for a program that may be
// writing discs. While a TerminationSignalHandling object exists, such a signal does not end the
// program at once: every running write of every live engine is cancelled, the engines wait until
// their writes have ended, and then afterStop runs with the signal number, on a helper thread.
// By default afterStop ends the program with status 128 + signal. A second signal while this is
// under way ends the program at once.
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
    explicit TerminationSignalHandling(std::function<void(int signal)> afterStop = {});
    // Puts the previous handlers back.
    ~TerminationSignalHandling();
    TerminationSignalHandling(const TerminationSignalHandling&) = delete;
    TerminationSignalHandling& operator=(const TerminationSignalHandling&) = delete;

private:
    void watch();

    std::function<void(int)> m_afterStop;
    std::thread m_watcher;
};

// An engine whose writes a termination signal must stop. Called by the engines themselves;
// unregistering waits until a stop under way has finished with the engine.
void registerForTermination(IDVDEngineX* engine);
void unregisterForTermination(IDVDEngineX* engine);

} // namespace engine
