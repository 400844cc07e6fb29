// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/MessageAttribution.h"

#include <algorithm>

namespace engine::lb {

namespace {
// A bound on what is kept for writes that never get asked about.
constexpr std::size_t kMaxEntries = 2000;

// Equality as the reader sees it; the drain sequence plays no part, so the same error queued at
// different times compares equal.
bool sameMessage(const LibburnMessage& a, const LibburnMessage& b)
{
    return a.code == b.code && a.osErrno == b.osErrno && a.text == b.text;
}

bool contains(const std::vector<ActivityId>& ids, ActivityId id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

void MessageAttribution::begin(ActivityId id)
{
    // Starts from a fresh record: outcome Running, no marks, progress 0. Anything stored under the
    // same id is overwritten.
    m_activities[id] = Activity{};
}

void MessageAttribution::end(ActivityId id, ActivityOutcome outcome)
{
    m_activities[id].outcome = outcome;
    prune();
}

void MessageAttribution::markSourceFault(ActivityId id)
{
    m_activities[id].sourceFault = true;
}

void MessageAttribution::markExplained(ActivityId id)
{
    m_activities[id].explained = true;
}

void MessageAttribution::noteProgress(ActivityId id, std::uint64_t sequence)
{
    auto it = m_activities.find(id);
    // Keeps the highest sequence, so a late report with a lower number cannot take progress back.
    // An unknown id is ignored rather than created.
    if (it != m_activities.end())
        it->second.lastProgress = std::max(it->second.lastProgress, sequence);
}

void MessageAttribution::add(std::uint64_t sequence, const std::vector<LibburnMessage>& messages,
                             const std::vector<ActivityId>& alive)
{
    for (const LibburnMessage& m : messages) {
        if (m.severity < errorSeverityRank())
            continue;
        if (alive.empty())
            continue; // queued while nothing of ours ran: nobody's
        // All messages of one drain share its sequence and the same candidates, since nothing
        // tells which of them was queued first relative to a block written.
        m_entries.push_back(Entry{sequence, m, alive});
    }
    while (m_entries.size() > kMaxEntries)
        m_entries.pop_front();
}

const MessageAttribution::Activity* MessageAttribution::find(ActivityId id) const
{
    auto it = m_activities.find(id);
    return it == m_activities.end() ? nullptr : &it->second;
}

// Narrows an entry's candidates to those that may have caused it. It is worked out anew on each
// call, so the answer can shrink as other activities end or make progress.
std::vector<ActivityId> MessageAttribution::suspects(const Entry& entry) const
{
    if (entry.message.code == kSourceEndedEarlyCode) {
        // Only a source of ours ends early, and only after it recorded why. libburn goes on
        // writing (padding the track) after this message, so progress proves nothing here.
        std::vector<ActivityId> faulted;
        for (ActivityId id : entry.candidates) {
            const Activity* a = find(id);
            if (a && a->sourceFault)
                faulted.push_back(id);
        }
        return faulted;
    }
    std::vector<ActivityId> left;
    std::vector<ActivityId> unexplained;
    for (ActivityId id : entry.candidates) {
        const Activity* a = find(id);
        if (a) {
            if (a->outcome == ActivityOutcome::Succeeded || a->outcome == ActivityOutcome::Cancelled)
                continue;
            // Strictly greater: for an entry of drain 7, progress noted at 8 rules the candidate
            // out, while progress noted at 7 may have come before the error.
            if (a->lastProgress > entry.sequence)
                continue;
        }
        left.push_back(id);
        // A candidate without a record cannot be ruled out, so it counts as an unexplained
        // suspect. prune() has to respect this.
        if (!a || (!a->sourceFault && !a->explained))
            unexplained.push_back(id);
    }
    // Activities whose failure already has a cause give way to those without one; if every suspect
    // has a cause, all of them stay.
    return unexplained.empty() ? left : unexplained;
}

// Goes through the stored entries oldest first and either gives the message to the activity,
// postpones the decision or marks it unresolved. Nothing is changed, so it can be asked again
// while settled is false.
MessageAttribution::Verdict MessageAttribution::verdictFor(ActivityId id) const
{
    Verdict verdict;
    auto addOnce = [&verdict](const LibburnMessage& m) {
        for (const LibburnMessage& have : verdict.messages)
            if (sameMessage(have, m))
                return;
        verdict.messages.push_back(m);
    };
    for (const Entry& entry : m_entries) {
        if (!contains(entry.candidates, id))
            continue;
        const std::vector<ActivityId> left = suspects(entry);
        if (!contains(left, id))
            continue;
        if (left.size() == 1) {
            addOnce(entry.message);
            continue;
        }
        // Another suspect that still runs may yet succeed or write on and so drop out, which could
        // leave this activity as the only one.
        const bool otherRunning = std::any_of(left.begin(), left.end(), [this, id](ActivityId other) {
            const Activity* a = find(other);
            return other != id && a && a->outcome == ActivityOutcome::Running;
        });
        if (otherRunning) {
            verdict.settled = false;
            continue;
        }
        // Several failed suspects: the text is theirs if it was queued at least once for each.
        std::size_t copies = 0;
        // With two failed suspects, two copies of the text give it to both, and addOnce lists it
        // once for each. A single copy could be either's, so it is given to neither.
        for (const Entry& other : m_entries)
            if (sameMessage(other.message, entry.message) && contains(suspects(other), id))
                ++copies;
        if (copies >= left.size())
            addOnce(entry.message);
        else
            verdict.unresolved = true;
    }
    return verdict;
}

void MessageAttribution::retire(ActivityId id)
{
    auto it = m_activities.find(id);
    if (it == m_activities.end())
        return;
    // Only marks the record; prune() decides whether it can go, as entries shared with other
    // activities may still refer to it.
    it->second.retired = true;
    prune();
}

// An entry is kept while a candidate runs or has failed without being retired. Candidates that
// succeeded, were cancelled or have no record do not hold it.
bool MessageAttribution::stillNeeded(const Entry& entry) const
{
    for (ActivityId id : entry.candidates) {
        const Activity* a = find(id);
        if (!a)
            continue;
        if (a->outcome == ActivityOutcome::Running)
            return true;
        if (a->outcome == ActivityOutcome::Failed && !a->retired)
            return true;
    }
    return false;
}

void MessageAttribution::prune()
{
    // Entries go first, because each one removed may release the last reference to an activity
    // checked below.
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(), [this](const Entry& e) { return !stillNeeded(e); }),
        m_entries.end());
    for (auto it = m_activities.begin(); it != m_activities.end();) {
        const Activity& a = it->second;
        const bool finished =
            a.outcome != ActivityOutcome::Running && (a.outcome != ActivityOutcome::Failed || a.retired);
        const bool referenced = std::any_of(m_entries.begin(), m_entries.end(),
                                            [id = it->first](const Entry& e) { return contains(e.candidates, id); });
        // A finished activity stays while an entry names it: without its record, suspects() would
        // take a write that succeeded for an unexplained suspect and could withhold the message
        // from the one that failed.
        if (finished && !referenced)
            it = m_activities.erase(it);
        else
            ++it;
    }
}

} // namespace engine::lb
