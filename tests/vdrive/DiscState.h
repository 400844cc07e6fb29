// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What changes on a virtual recorder as it is used: the disc (its tracks and sessions, whether it
// is formatted and closed) and the tray. It lives in a state file beside the disc's backing file,
// so that every process that opens the recorder sees the same disc; the file is read and written
// under an flock.

#include "DriveConfig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vdrive {

struct Track {
    std::uint32_t start = 0;
    std::uint32_t size = 0;     // blocks written
    std::uint32_t reserved = 0; // blocks set aside by RESERVE TRACK or a cue sheet (0: open-ended)
    int session = 1;
    bool closed = false;
};

struct DiscState {
    Medium medium = Medium::None;
    bool formatted = true;
    std::uint32_t capacity = 0;
    std::vector<Track> tracks;
    int closedSessions = 0;
    bool finalized = false;
    bool trayOpen = false;
    bool locked = false; // PREVENT MEDIUM REMOVAL in force
    // Counts the times a disc went in or out or the tray moved (what CDROM_MEDIA_CHANGED reports).
    std::uint32_t changes = 0;

    const MediumFacts& facts() const { return factsOf(medium); }
    bool present() const { return medium != Medium::None && !trayOpen; }
    // The last track while it is still being written, or nullptr.
    Track* openTrack();
    const Track* openTrack() const;
    // Where the next write of a sequential disc goes.
    std::uint32_t nextWritable() const;
    std::uint32_t freeBlocks() const;
    // The end of the recorded area (sequential media) in blocks.
    std::uint32_t recordedEnd() const;
    bool blank() const { return tracks.empty(); }
    int sessionCount() const; // sessions on the disc, an empty next one included if open
    bool sessionOpen() const; // tracks written in a session not yet closed
    std::uint32_t firstTrackOfLastSession() const;
};

// The disc as the configuration puts it into the drive.
DiscState initialState(const DriveConfig& config);

// Both false on an unreadable or unwritable file (errno set).
bool loadState(const std::string& path, DiscState* state);
bool saveState(const std::string& path, const DiscState& state);

} // namespace vdrive
