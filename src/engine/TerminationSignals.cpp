// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/TerminationSignals.h"

#include "platform/Logging.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

std::mutex g_registryMutex;
std::vector<IDVDEngineX*> g_engines;

// The self-pipe: the handler writes the signal number, the watcher thread reads it.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signalsSeen{0};
std::atomic<int> g_firstSignal{0};
std::atomic<bool> g_installed{false};
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};
struct sigaction g_previousHup {};

constexpr unsigned char kStopWatching = 0;

void onSignal(int signal)
{
    // Whatever hangs, a third signal ends the program.
    if (g_signalsSeen.fetch_add(1) >= 2)
        _exit(128 + signal);
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void stopAllWrites()
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    for (IDVDEngineX* engine : g_engines) {
        try {
            engine->shutdown();
        } catch (...) {
            // An engine that cannot stop must not keep the others writing.
            qCWarning(platform::lcEngine) << "an engine failed to stop its writes";
        }
    }
}

} // namespace

int firstTerminationSignal()
{
    return g_firstSignal;
}

void registerForTermination(IDVDEngineX* engine)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_engines.push_back(engine);
}

void unregisterForTermination(IDVDEngineX* engine)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_engines.erase(std::remove(g_engines.begin(), g_engines.end(), engine), g_engines.end());
}

TerminationSignalHandling::TerminationSignalHandling(std::function<void(int)> afterStop,
                                                     std::function<void(int)> onSecondSignal)
    : m_afterStop(std::move(afterStop)), m_onSecondSignal(std::move(onSecondSignal))
{
    if (g_installed.exchange(true))
        throw std::logic_error("TerminationSignalHandling exists already");
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
        g_installed = false;
        throw std::runtime_error("cannot create the signal pipe");
    }
    g_signalsSeen = 0;
    g_firstSignal = 0;
    // The watcher takes no signals itself, so the handler never runs on the thread that waits
    // for the writes to end.
    sigset_t all;
    sigset_t previousMask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previousMask);
    m_watcher = std::thread([this] { watch(); });
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGHUP, &action, &g_previousHup);
}

TerminationSignalHandling::~TerminationSignalHandling()
{
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    sigaction(SIGHUP, &g_previousHup, nullptr);
    const unsigned char stop = kStopWatching;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &stop, 1);
    if (m_watcher.joinable())
        m_watcher.join();
    if (m_stopper.joinable())
        m_stopper.join();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_installed = false;
}

void TerminationSignalHandling::watch()
{
    bool first = true;
    for (;;) {
        unsigned char byte = kStopWatching;
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == kStopWatching)
            return;
        const int signal = byte;
        if (!first) {
            if (!m_onSecondSignal)
                _exit(128 + signal);
            m_onSecondSignal(signal);
            continue;
        }
        first = false;
        g_firstSignal = signal;
        // Stopping the writes waits for the recorders, which may hang; the watcher stays free
        // to hear the signal that must end the program all the same. Like the watcher, it takes no
        // signals itself.
        m_stopper = std::thread([this, signal] {
            stopAllWrites();
            if (!m_afterStop)
                _exit(128 + signal);
            m_afterStop(signal);
        });
    }
}

} // namespace engine
