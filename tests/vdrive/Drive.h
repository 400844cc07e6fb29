// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One virtual recorder: the model of an MMC drive and the disc in it, answering the commands
// libburn sends through SG_IO. Commands arrive from several threads (libburn writes from threads
// of its own); the model is guarded by one lock per drive, and every change of the disc or tray
// is written to the state file at once so that another process opening the drive sees it.

#include "DiscState.h"
#include "DriveConfig.h"
#include "Scsi.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace vdrive {

using Clock = std::chrono::steady_clock;

// What the last MODE SELECT put into the write parameters page (05h).
struct WriteParameters {
    int writeType = 1; // 0 packet/incremental, 1 TAO, 2 SAO/DAO
    bool testWrite = false;
    bool bufferUnderrunFree = false;
    int multiSession = 0; // 0: close the disc with the session, 3: leave it open
};

// Figures of the writes in this process, for tests and the benchmark; also written to
// <backing>.figures at the end of each track (with the write parameters page's BUFE bit and
// multi-session field), for a benchmark or test that watches other programs.
struct WriteFigures {
    std::uint64_t bytesWritten = 0;
    double firstWriteSeconds = -1; // since the drive was set up, -1 before the first write
    double lastWriteSeconds = -1;
    double finishSeconds = -1;    // the last byte reached the disc (at the end of a SYNCHRONIZE CACHE)
    std::uint32_t underruns = 0;  // times the drive's buffer ran dry within a track
    std::uint32_t unanswered = 0; // commands sent after the drive stopped answering
    std::uint32_t preventCount = 0, allowCount = 0, ejectCount = 0, loadCount = 0;
};

class Drive {
public:
    Drive(DriveConfig config, bool fresh);
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    const DriveConfig& config() const { return m_config; }
    // False once the drive has vanished (unplugged).
    bool nodeExists() const { return !m_vanished.load(); }
    // Still becoming ready or carrying out a long command (not ready, "in progress").
    bool settling();
    // An open of the device node: a real descriptor on the drive's lock file, or -1 with errno.
    int openNode(int flags);
    void nodeClosed(int fd);
    // An SG_IO: 0 with the sense (key 0 on success) and the host status, or -1 with errno.
    int execute(const Command& command, Sense* sense, int* hostStatus);

    DiscState disc();
    // CDROM_MEDIA_CHANGED: whether the disc or tray changed since this process last asked.
    bool mediaChangedSinceLastAsked();
    // An operator at the drive: takes the disc out (Medium::None) or puts a fresh one in, the
    // tray ending closed. Refused (false) while the tray is locked.
    bool changeDisc(Medium medium, DiscStatus status);
    WriteFigures figures();
    int openDescriptors();

private:
    Sense dispatch(const Command& c);
    Sense checkReady() const;
    // MmcIdentity.cpp
    Sense inquiry(const Command& c);
    Sense modeSense(const Command& c);
    Sense getConfiguration(const Command& c);
    Sense readBufferCapacity(const Command& c);
    // MmcDisc.cpp
    Sense readDiscInformation(const Command& c);
    Sense readTrackInformation(const Command& c);
    Sense readToc(const Command& c);
    Sense readCapacity(const Command& c);
    Sense readFormatCapacities(const Command& c);
    Sense read10(const Command& c, std::chrono::nanoseconds* pace);
    // MmcWrite.cpp
    Sense modeSelect(const Command& c);
    Sense reserveTrack(const Command& c);
    Sense sendCueSheet(const Command& c);
    Sense write10(const Command& c, std::chrono::nanoseconds* pace);
    Sense synchronizeCache(std::chrono::nanoseconds* pace);
    Sense closeTrackSession(const Command& c);
    Sense formatUnit(const Command& c);
    Sense blank(const Command& c);
    // Drive.cpp
    Sense startStopUnit(const Command& c);
    Sense preventAllow(const Command& c);
    bool simulating() const;
    // The disc's bytes: false with the sense to answer when the backing file fails.
    bool backingIo(bool write, std::uint8_t* data, std::uint32_t lba, std::uint32_t blocks);
    void persist();
    void saveFigures() const;
    std::uint32_t bufferFill(Clock::time_point now) const;

    const DriveConfig m_config;
    const std::string m_statePath;
    const std::string m_lockPath;
    const Clock::time_point m_setUp;
    const std::uint32_t m_bufferBytes;
    std::atomic<bool> m_vanished{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<std::uint32_t> m_unanswered{0};
    std::atomic<int> m_openDescriptors{0};
    bool m_heldExclusively = false;         // guarded by m_mutex: an O_EXCL open since the count was 0
    std::uint32_t m_changesSeenByIoctl = 0; // guarded by m_mutex

    std::mutex m_mutex; // guards everything below
    DiscState m_disc;
    WriteParameters m_page05;
    Sense m_lastSense;
    Clock::time_point m_readyAt;
    Clock::time_point m_busyUntil;     // a format or blank under way
    std::uint32_t m_simulatedNext = 0; // the write address of a test write, which records nothing
    bool m_simulatedTrack = false;
    // The drive's buffer, drained at the set speed.
    std::uint32_t m_fillAtMark = 0;
    Clock::time_point m_fillMark;
    bool m_trackStreaming = false;
    // When the data of the reads asked for so far has come off the disc at the read speed.
    Clock::time_point m_readsDoneAt;
    WriteFigures m_figures;
    int m_backingFd = -1;
};

} // namespace vdrive
