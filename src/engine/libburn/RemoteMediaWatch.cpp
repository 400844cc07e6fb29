// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/RemoteMediaWatch.h"

#include "engine/libburn/ChildProcess.h"
#include "engine/libburn/MediaEvents.h"
#include "engine/libburn/RecorderHelper.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace engine::lb {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTick = 2s;             // the pseudo-recorders' poll; a dead helper's first retry
constexpr auto kMaxRestartDelay = 60s; // a helper that keeps ending is retried less and less often
constexpr auto kFirstLookWait = 5s;    // how long the constructor waits for the helpers' first look

std::unique_ptr<ChildProcess> startWatchHelper(const QString& helper, const QString& address, QString* error)
{
    auto child = std::make_unique<ChildProcess>();
    if (!startRecorderHelper(*child, helper, {QStringLiteral("watch"), address}, error))
        return nullptr;
    return child;
}

} // namespace

struct RemoteMediaWatch::State {
    State(QString helperProgram, std::function<void(std::int16_t)> changed)
        : helper(std::move(helperProgram)), gate(std::move(changed))
    {
    }
    ~State()
    {
        if (wake >= 0)
            ::close(wake);
    }

    struct OpticalWatch {
        std::int16_t index = 0;
        QString address;
        std::unique_ptr<ChildProcess> child; // nullptr while it waits to be started again
        bool watching = false;               // the helper has taken its first look
        Clock::time_point restartAt;
        std::chrono::milliseconds restartDelay = kTick;
    };

    struct PseudoWatch {
        std::int16_t index = 0;
        QString path;
        TargetStamp stamp;
    };

    void run();
    // Reads what a helper said; false once it has ended.
    bool readHelper(OpticalWatch& w);
    void tick(Clock::time_point now);
    void firstLookTaken(OpticalWatch& w);

    const QString helper;
    MediaWatchGate gate;
    int wake = -1; // eventfd: the watch is ending
    std::atomic<bool> stop{false};
    // Only the thread touches these once it runs.
    std::vector<OpticalWatch> optical;
    std::vector<PseudoWatch> pseudo;

    std::mutex firstLooks; // guards the two below
    std::condition_variable firstLooksChanged;
    int waitingForFirstLook = 0;
    bool constructed = false; // the constructor has returned: a late first look calls the callback
};

void RemoteMediaWatch::State::firstLookTaken(OpticalWatch& w)
{
    w.restartDelay = kTick;
    bool late = false;
    {
        std::lock_guard lock(firstLooks);
        if (!w.watching) {
            w.watching = true;
            late = constructed;
            if (!constructed)
                --waitingForFirstLook;
        } else {
            late = true;
        }
    }
    firstLooksChanged.notify_all();
    if (late)
        gate.call(w.index); // a change before this look would otherwise go unnoticed
}

bool RemoteMediaWatch::State::readHelper(OpticalWatch& w)
{
    for (;;) {
        QByteArray line;
        switch (w.child->readLine(0ms, &line)) {
        case ChildProcess::Read::Timeout: return true;
        case ChildProcess::Read::Closed: return false;
        case ChildProcess::Read::Line:
            if (line.startsWith("watching"))
                firstLookTaken(w);
            else if (line.startsWith("changed"))
                gate.call(w.index);
            else if (line.startsWith("end"))
                return false; // it could not watch (an old helper, say)
            break;
        }
    }
}

void RemoteMediaWatch::State::tick(Clock::time_point now)
{
    for (PseudoWatch& p : pseudo) {
        const TargetStamp stamp = stampTarget(p.path);
        const bool changed = targetChanged(p.stamp, stamp);
        p.stamp = stamp;
        if (changed)
            gate.call(p.index);
    }
    for (OpticalWatch& w : optical) {
        if (w.child || now < w.restartAt)
            continue;
        QString error;
        w.child = startWatchHelper(helper, w.address, &error);
        if (!w.child) {
            w.restartAt = now + w.restartDelay;
            w.restartDelay = std::min<std::chrono::milliseconds>(w.restartDelay * 2, kMaxRestartDelay);
        }
        // A started one reports its first look, which calls the callback.
    }
}

void RemoteMediaWatch::State::run()
{
    Clock::time_point nextTick = Clock::now() + kTick;
    std::vector<pollfd> fds;
    std::vector<OpticalWatch*> owners;
    while (!stop.load()) {
        fds.assign(1, pollfd{wake, POLLIN, 0});
        owners.assign(1, nullptr);
        bool ticking = !pseudo.empty();
        for (OpticalWatch& w : optical) {
            if (w.child) {
                fds.push_back(pollfd{w.child->descriptor(), POLLIN, 0});
                owners.push_back(&w);
            } else {
                ticking = true;
            }
        }
        int timeout = -1; // nothing to poll: sleep until a helper speaks or the watch ends
        if (ticking) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 1000));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (stop.load())
            break;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (ready <= 0 || fds[i].revents == 0)
                continue;
            OpticalWatch& w = *owners[i];
            if (!readHelper(w)) {
                // The helper ended: a change may have gone unseen. Look again, start another.
                w.child.reset();
                w.restartAt = Clock::now() + w.restartDelay;
                w.restartDelay = std::min<std::chrono::milliseconds>(w.restartDelay * 2, kMaxRestartDelay);
                gate.call(w.index);
            }
        }
        const auto now = Clock::now();
        if (now >= nextTick) {
            tick(now);
            nextTick = now + kTick;
        }
    }
}

RemoteMediaWatch::RemoteMediaWatch(const QString& helper, const std::vector<Target>& targets,
                                   std::function<void(std::int16_t)> changed)
    : m_state(std::make_shared<State>(helper, std::move(changed)))
{
    m_state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_state->wake < 0)
        throw EngineError(QStringLiteral("The recorders cannot be watched: no event descriptor."));
    for (const Target& t : targets) {
        if (t.identity.kind == DriveKind::Pseudo) {
            m_state->pseudo.push_back(State::PseudoWatch{t.index, t.identity.path, stampTarget(t.identity.path)});
            continue;
        }
        State::OpticalWatch w;
        w.index = t.index;
        w.address = t.identity.address;
        QString error;
        w.child = startWatchHelper(helper, w.address, &error);
        if (!w.child)
            throw EngineError(error); // the helpers started so far end with m_state
        m_state->optical.push_back(std::move(w));
    }
    m_state->waitingForFirstLook = static_cast<int>(m_state->optical.size());
    m_thread = std::thread([state = m_state] { state->run(); });
    std::unique_lock lock(m_state->firstLooks);
    m_state->firstLooksChanged.wait_for(lock, kFirstLookWait, [this] { return m_state->waitingForFirstLook <= 0; });
    m_state->constructed = true;
}

RemoteMediaWatch::~RemoteMediaWatch()
{
    m_state->gate.close();
    m_state->stop.store(true);
    const std::uint64_t one = 1;
    (void)!::write(m_state->wake, &one, sizeof one);
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // destroyed from its own callback: the thread ends by itself, keeping the state
    else
        m_thread.join();
    // The helpers are killed and reaped with the state (ChildProcess's destructor).
}

} // namespace engine::lb
