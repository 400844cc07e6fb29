// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/UiChannel.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace platform {

namespace {
std::atomic<UiChannel*> g_instance{nullptr};
}

UiChannel::UiChannel()
{
    m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_eventFd < 0)
        throw std::runtime_error("eventfd failed");
    m_notifier = new QSocketNotifier(m_eventFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    g_instance.store(this);
}

UiChannel::~UiChannel()
{
    g_instance.store(nullptr);
    delete m_notifier;
    ::close(m_eventFd);
}

UiChannel* UiChannel::instance()
{
    return g_instance.load();
}

bool UiChannel::isUiThread() const
{
    return QThread::currentThread() == thread();
}

void UiChannel::wake()
{
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(m_eventFd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void UiChannel::post(std::function<void()> fn)
{
    bool wasEmpty;
    {
        std::lock_guard lock(m_mutex);
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(fn));
    }
    if (wasEmpty)
        wake();
}

void UiChannel::send(std::function<void()> fn)
{
    if (isUiThread()) {
        // Keep the order: whatever was posted before runs first.
        drain();
        fn();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    post([&] {
        // Signal completion even when fn throws, so the sender never hangs.
        struct Signal {
            std::mutex& m;
            std::condition_variable& cv;
            bool& flag;
            ~Signal()
            {
                std::lock_guard lock(m);
                flag = true;
                cv.notify_all();
            }
        } signal{doneMutex, doneCv, done};
        fn();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

void UiChannel::onReadable()
{
    std::uint64_t count;
    while (::read(m_eventFd, &count, sizeof count) > 0) {}
    drain();
}

int UiChannel::drain()
{
    // An item may open a modal loop; items queued meanwhile wait for it instead of running
    // inside it, so the order issued is the order run.
    if (m_draining)
        return 0;
    m_draining = true;
    int ran = 0;
    for (;;) {
        std::function<void()> item;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // An exception must not unwind through Qt's event loop, nor stop the items behind it.
        try {
            item();
        } catch (const std::exception& e) {
            qCWarning(platform::lcUi) << "a queued item failed:" << e.what();
        } catch (...) {
            qCWarning(platform::lcUi) << "a queued item failed with an unknown error";
        }
        ++ran;
    }
    m_draining = false;
    return ran;
}

void post(std::function<void()> fn)
{
    UiChannel* channel = UiChannel::instance();
    if (channel)
        channel->post(std::move(fn));
}

void send(std::function<void()> fn)
{
    UiChannel* channel = UiChannel::instance();
    if (channel)
        channel->send(std::move(fn));
    else
        fn();
}

} // namespace platform
