// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A virtual recorder as its configuration file describes it (see the README's testing section):
// the drive, the disc it holds at the start, and the faults it will show.

#include "Medium.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vdrive {

enum class DiscStatus { Blank, Appendable, Closed };

struct DriveConfig {
    int number = 0;     // N of the [DriveN] section
    std::string device; // "/dev/srN"
    std::string vendor = "QUORVEL";
    std::string product = "VIRTUAL WRITER";
    std::string revision = "1.00";
    unsigned families = FamilyCd | FamilyDvd | FamilyBd;
    bool canSimulate = true; // CD test write (page 2A); the DVD-R family always can

    Medium medium = Medium::None;
    DiscStatus status = DiscStatus::Blank;
    bool formatted = true;         // DVD+RW, BD-RE, DVD-RW overwrite
    std::uint32_t capacity = 0;    // blocks; 0: the medium's usual size
    std::uint32_t recorded = 1024; // blocks in the one track of an appendable or closed disc
    std::string backing;           // the disc's bytes
    bool trayOpen = false;
    std::uint32_t speedKBs = 0;     // 0: no limit
    std::uint32_t readSpeedKBs = 0; // 0: no limit
    std::uint32_t bufferKB = 2048;  // the drive's write buffer

    // Faults. A block number of -1 means never.
    double notReadySeconds = 0;
    std::int64_t mediumErrorAt = -1;
    std::int64_t readErrorAt = -1;   // only reads of this block fail (the write went well)
    std::int64_t corruptReadAt = -1; // reads of this block return its bytes altered
    bool writeProtect = false;
    std::int64_t vanishAfterBlock = -1;
    std::int64_t stallAfterBlock = -1;
    double stallSeconds = 30; // how long a stalled command hangs before it times out
    bool busy = false;        // another program holds the drive: exclusive opens fail
};

struct Configuration {
    std::string path;
    std::vector<DriveConfig> drives;
};

// Reads the file; false with a one-line reason on anything it does not understand.
bool readConfiguration(const std::string& path, Configuration* out, std::string* error);

} // namespace vdrive
