// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Takes libburn's messages out of its global queue and hands them to the attribution together with
// the activities that could have queued them. An activity is a write (from its start until libburn
// is idle again) or a synchronous drive operation of some thread. Every method expects the
// libburn lock to be held, so a drain always splits the queue at a clean moment.

#include "engine/libburn/MessageAttribution.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace engine::lb {

class MessagePump {
public:
    // Drains, then the new activity counts as running.
    ActivityId begin();
    // Drains (messages it queued before it ended are still its), then it ends.
    void end(ActivityId id, ActivityOutcome outcome);
    // Starts a new interval.
    void drain();
    // The activity's written block count grew since the previous poll.
    void noteProgress(ActivityId id);
    // The number of the latest drain.
    std::uint64_t sequence() const { return m_sequence; }
    // True if libburn announced the end of a write thread of drive `number` in a drain after
    // `sinceSequence`.
    bool writeThreadEnded(int number, std::uint64_t sinceSequence) const;

    MessageAttribution& attribution() { return m_attribution; }

    // A helper doing one drive operation reads that operation's messages itself: while kept,
    // every drained message is also copied aside.
    void keepMessages(bool on) { m_keeping = on; }
    std::vector<LibburnMessage> takeKeptMessages() { return std::exchange(m_kept, {}); }

private:
    std::uint64_t m_sequence = 0;
    ActivityId m_nextId = 1;
    std::vector<ActivityId> m_alive;
    std::map<int, std::uint64_t> m_threadEnds; // drive number -> drain that saw its last thread end
    MessageAttribution m_attribution;
    bool m_keeping = false;
    std::vector<LibburnMessage> m_kept;
};

// A drive operation of one call: its messages are recorded as its own so that no write claims
// them, and they are dropped when it ends.
class SyncActivity {
public:
    explicit SyncActivity(MessagePump& pump) : m_pump(pump), m_id(pump.begin()) {}
    ~SyncActivity();
    SyncActivity(const SyncActivity&) = delete;
    SyncActivity& operator=(const SyncActivity&) = delete;
    void failed() { m_failed = true; }

private:
    MessagePump& m_pump;
    ActivityId m_id;
    bool m_failed = false;
};

} // namespace engine::lb
