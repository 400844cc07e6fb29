// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// WatchMedia of the libburn engine.
//
// Optical recorders: one recorder helper per recorder runs "watch ADDRESS" (RecorderProtocol.h)
// and prints a line at each change it notices. The helper, not this process, looks at the drive:
// the program's process holds no drive and makes no drive call, a drive that hangs in an ioctl
// costs only its helper (killed when the watch ends), and the virtual recorders of the tests exist
// only in processes that carry their library, as the helpers do. The helper listens to udev's
// media-change events and, every 2 seconds, asks the drive's status without taking it
// (MediaEvents.h). The constructor waits (up to 5 seconds) until every helper has taken its first
// look; a helper that reports later, and one started again after it ended, makes one call of the
// callback, so that no change in between is missed.
//
// Pseudo-recorders: this process stat()s each target every 2 seconds (no helper needed: it
// touches no drive). A target created, deleted, replaced or emptied calls the callback.
//
// One thread per watch waits for all of it in one poll(); it sleeps between the 2-second ticks,
// which happen only while a pseudo-recorder is watched or a helper waits to be started again.

#include "engine/Engine.h"
#include "engine/libburn/DriveRecord.h"

#include <QString>

#include <memory>
#include <thread>
#include <vector>

namespace engine::lb {

class RemoteMediaWatch final : public IMediaWatchX {
public:
    struct Target {
        std::int16_t index = 0;
        DriveIdentity identity;
    };
    // Throws EngineError when a helper cannot be started.
    RemoteMediaWatch(const QString& helper, const std::vector<Target>& targets,
                     std::function<void(std::int16_t)> changed);
    ~RemoteMediaWatch() override;
    RemoteMediaWatch(const RemoteMediaWatch&) = delete;
    RemoteMediaWatch& operator=(const RemoteMediaWatch&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace engine::lb
