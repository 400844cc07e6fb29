// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Keeps each disc's record the moment its disc ends, so that a killed or crashed program loses at
// most the discs still in flight, and those are not lost either:
// - when a write starts, a small entry for it goes into the "unfinished" folder beside the log,
//   locked (flock) by this program for as long as the write runs;
// - when the disc ends, its record is appended to the log (BurnLog.h: one write, under the log's
//   lock, synced to the disk) and its entry removed;
// - a keeper that starts finds entries nobody holds (their program is gone, and the kernel let go
//   of its locks) and records them as "interrupted".
// The file work runs on a thread of the keeper's own: a disk that syncs slowly must not stop the
// window or the burn.

#include "burn/DiscRecord.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace burn {

class RecordKeeper {
public:
    // logPath: the log the records go to (burnLogPath() in the program). Starts by recording the
    // interrupted writes that earlier runs left.
    explicit RecordKeeper(QString logPath);
    // Records every write still marked started as interrupted, then waits for the file work.
    ~RecordKeeper();
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    // The write of slot k has started: marked unfinished until ended() for the same slot.
    void started(int k, const DiscRecord& record);
    // Slot k's disc has ended with this record: appended to the log, its mark removed.
    void ended(int k, const DiscRecord& record);
    // Waits until everything handed over so far is on the disk.
    void flush();
    // Records every write still marked started as interrupted, now, and waits for it: the
    // program is about to end without waiting for them (a second signal). Any thread.
    void interruptAll();

    // The folder of the unfinished marks for a log.
    static QString unfinishedFolder(const QString& logPath);
    // Records, as interrupted, each unfinished mark under logPath that no running program holds,
    // and removes it. Returns how many it recorded.
    static int recordInterrupted(const QString& logPath);

private:
    void post(std::function<void()> task);
    void run();
    void interruptMarks(); // the keeper's thread

    const QString m_logPath;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    bool m_busy = false;                       // guarded by m_mutex
    bool m_stopping = false;                   // guarded by m_mutex
    // The open, locked mark of each slot's write (the keeper's thread only).
    std::map<int, std::pair<int, QByteArray>> m_marks;
    std::thread m_thread;
};

} // namespace burn
