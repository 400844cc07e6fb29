// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Decides which recorder a libburn message belongs to. libburn's queue is global and its entries
// name no drive, so every drained message is stored with the activities (writes, and drive
// operations of other threads) that were running while it could have been queued. When a write
// has failed, a message is its own only when every other candidate is ruled out:
// - it ended well or was cancelled (a cancel queues no error),
// - it visibly went on writing after the message (libburn stops a write after an error),
// - the message says the track source ended early, and the candidate's own image source did not
//   fail (libburn pads the track after that message, so progress does not count for it), or the
//   message is about something else and the candidate's failure is already explained by its
//   own source or by the engine's own checks.
// When several failed candidates remain and the same text was queued at least once for each of
// them (e.g. a file system that filled up under all of them), each gets that text; otherwise the
// message is given to none, and the write reports what the engine itself knows.
// Plain logic without libburn; the caller serialises the calls.

#include "engine/libburn/LibburnMessages.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace engine::lb {

using ActivityId = std::uint64_t;

enum class ActivityOutcome { Running, Succeeded, Failed, Cancelled };

class MessageAttribution {
public:
    void begin(ActivityId id);
    void end(ActivityId id, ActivityOutcome outcome);
    // The activity's own image source failed; its failure needs no libburn message.
    void markSourceFault(ActivityId id);
    // The activity failed for a reason the engine found itself, before libburn wrote anything.
    void markExplained(ActivityId id);
    // The activity's written block count grew after the drain numbered `sequence`.
    void noteProgress(ActivityId id, std::uint64_t sequence);
    // Messages taken from the queue by the drain numbered `sequence`; `alive` are the activities
    // that ran at some moment since the previous drain.
    void add(std::uint64_t sequence, const std::vector<LibburnMessage>& messages, const std::vector<ActivityId>& alive);

    struct Verdict {
        // False while a candidate that may still claim one of the messages is running.
        bool settled = true;
        // Errors that belong to the activity, oldest first, without repeats.
        std::vector<LibburnMessage> messages;
        // An error could be the activity's but could not be told apart from another's.
        bool unresolved = false;
    };
    Verdict verdictFor(ActivityId id) const;

    // The activity's outcome has been reported: drop what only it still needed.
    void retire(ActivityId id);
    std::size_t storedMessages() const { return m_entries.size(); }

private:
    struct Activity {
        ActivityOutcome outcome = ActivityOutcome::Running;
        bool sourceFault = false;
        bool explained = false;
        bool retired = false;
        std::uint64_t lastProgress = 0; // drain sequence after which it was last seen writing
    };
    struct Entry {
        std::uint64_t sequence = 0;
        LibburnMessage message;
        std::vector<ActivityId> candidates;
    };

    std::vector<ActivityId> suspects(const Entry& entry) const;
    const Activity* find(ActivityId id) const;
    bool stillNeeded(const Entry& entry) const;
    void prune();

    std::map<ActivityId, Activity> m_activities;
    std::deque<Entry> m_entries;
};

} // namespace engine::lb
