#pragma once
// The real engine on libburn: the machine's optical recorders plus one file-backed
// pseudo-recorder for each path given.
//
// ScanDevices(false) lists the recorders, reusing the optical drives found by an earlier scan
// (the first call scans the bus); ScanDevices(true) scans the bus afresh, e.g. for a drive
// plugged in since. Both look at the pseudo-recorders again. A scan is refused (false) while a
// write runs. Recorders are numbered in that order: optical drives first, then pseudo-recorders
// in the order given; get_DeviceIndex is that number.

#include "engine/Engine.h"

#include <QStringList>

namespace engine {

struct LibburnEngineOptions {
    // Off in tests: a recorder of the machine running them must not join in.
    bool scanOpticalDrives = true;
    // Feed pseudo-recorders through the read-ahead buffer too, as optical drives are (for
    // measurements and tests of that path).
    bool fifoForPseudoRecorders = false;
    int fifoBytes = 8 * 1024 * 1024;
};

// On failure (libburn cannot start) returns nullptr and sets *reason.
std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, QString* reason);
std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, const LibburnEngineOptions& options,
                                                 QString* reason);

} // namespace engine
