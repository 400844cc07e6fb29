// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// libburn as one process-wide resource: its initialisation, its shutdown and the one mutex that
// every call into it holds. libburn keeps shared state without locks of its own (worker list,
// drive array, whitelist, message queue), so two of its calls must never run at the same time.

#include <QString>

#include <memory>
#include <mutex>

namespace burn {
struct burn_drive;
}

namespace engine::lb {

std::mutex& libburnMutex();
using LibburnLock = std::unique_lock<std::mutex>;

// Holds libburn initialised. At most one exists at a time: the drive list and the message
// queue are global, so two engines would steal each other's drives and messages.
class LibburnRuntime {
public:
    // Returns nullptr and sets *reason when libburn cannot be started.
    static std::unique_ptr<LibburnRuntime> start(QString* reason);
    // Every drive must have been released and freed before.
    ~LibburnRuntime();
    LibburnRuntime(const LibburnRuntime&) = delete;
    LibburnRuntime& operator=(const LibburnRuntime&) = delete;

private:
    LibburnRuntime() = default;
};

// libburn's number for a drive object (the number in its "Write thread on drive N ended"
// message), or -1 if it cannot be told. libburn keeps its drives in one array and numbers
// them by their place in it; the place is found from two drives taken when libburn starts.
int libburnDriveNumber(const burn::burn_drive* drive);

} // namespace engine::lb
