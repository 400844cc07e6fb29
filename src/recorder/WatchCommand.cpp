// SPDX-License-Identifier: GPL-2.0-or-later
// The helper's watch command: tells the program each time the disc in one optical drive may have
// changed, without taking the drive (RecorderProtocol.h, MediaEvents.h). It listens to udev's
// media-change events for the drive's node and, as the fallback that also covers a machine
// without udev, asks the drive's status every 2 seconds. It ends when its input ends (the program
// stopped watching or has gone) or on a stop signal.

#include "engine/libburn/MediaEvents.h"
#include "engine/libburn/RecorderProtocol.h"
#include "recorder/HelperIo.h"
#include "recorder/RecorderCommands.h"

#include <libudev.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

using namespace engine::lb;
using namespace std::chrono_literals;

namespace recorder {

namespace {

constexpr auto kPollInterval = 2s;

// udev's monitor of block devices; fd() is -1 where udev cannot be reached.
class UdevMonitor {
public:
    UdevMonitor()
    {
        m_udev = ::udev_new();
        if (m_udev)
            m_monitor = ::udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor &&
            (::udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0 ||
             ::udev_monitor_enable_receiving(m_monitor) < 0)) {
            ::udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }
    ~UdevMonitor()
    {
        if (m_monitor)
            ::udev_monitor_unref(m_monitor);
        if (m_udev)
            ::udev_unref(m_udev);
    }
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    int fd() const { return m_monitor ? ::udev_monitor_get_fd(m_monitor) : -1; }

    // Takes every event waiting (the socket does not block); true when one concerns the node.
    bool drain(const WatchedNode& node)
    {
        bool concerned = false;
        while (udev_device* device = ::udev_monitor_receive_device(m_monitor)) {
            UdevEvent event;
            event.action = text(::udev_device_get_action(device));
            event.subsystem = text(::udev_device_get_subsystem(device));
            event.devnode = text(::udev_device_get_devnode(device));
            event.devnum = ::udev_device_get_devnum(device);
            event.mediaChange = text(::udev_device_get_property_value(device, "DISK_MEDIA_CHANGE")) == "1";
            event.ejectRequest = text(::udev_device_get_property_value(device, "DISK_EJECT_REQUEST")) == "1";
            concerned = udevEventConcerns(event, node) || concerned;
            ::udev_device_unref(device);
        }
        return concerned;
    }

private:
    static QByteArray text(const char* s) { return s ? QByteArray(s) : QByteArray(); }

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

// Reads and drops what the program sends; false once its input has ended.
bool programStillThere()
{
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

} // namespace

int watch(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        say("end failed " + protocol::encodeText(QStringLiteral("watch: no drive given")));
        return 1;
    }
    const WatchedNode node = resolveNode(arguments[0]);
    UdevMonitor udev; // listening before the first look: no event falls in between
    DriveStatus last = probeDriveStatus(node.path);
    if (!say(udev.fd() >= 0 ? "watching udev" : "watching poll"))
        return 0;
    auto nextPoll = std::chrono::steady_clock::now() + kPollInterval;
    while (!stopRequested()) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {udev.fd(), POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - std::chrono::steady_clock::now());
        const int ready = ::poll(fds, udev.fd() >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno != EINTR)
            return 1;
        if (ready > 0 && fds[0].revents != 0 && !programStillThere())
            return 0;
        QByteArray change;
        if (ready > 0 && udev.fd() >= 0 && fds[1].revents != 0 && udev.drain(node)) {
            change = "changed udev";
            last = probeDriveStatus(node.path); // the new state, so that the poll does not say it again
        }
        if (std::chrono::steady_clock::now() >= nextPoll) {
            const DriveStatus now = probeDriveStatus(node.path);
            if (change.isEmpty() && driveStatusChanged(last, now))
                change = "changed status " + QByteArray::number(now.status);
            last = now;
            nextPoll = std::chrono::steady_clock::now() + kPollInterval;
        }
        if (!change.isEmpty() && !say(change))
            return 0;
    }
    return 0;
}

} // namespace recorder
