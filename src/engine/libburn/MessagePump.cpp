// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/MessagePump.h"

#include <QStringList>

#include <algorithm>

namespace engine::lb {

namespace {
// libburn's last word from a write thread: "Write thread on drive N ended".
constexpr int kWriteThreadEndedCode = 0x20178;
} // namespace

void MessagePump::drain()
{
    // Counted even when the queue turns out empty, so the number names an interval, not a batch of
    // messages.
    ++m_sequence;
    const std::vector<LibburnMessage> messages = drainLibburnMessages();
    if (messages.empty())
        return;
    if (m_keeping)
        m_kept.insert(m_kept.end(), messages.begin(), messages.end());
    for (const LibburnMessage& m : messages) {
        if (m.code != kWriteThreadEndedCode)
            continue;
        const QStringList words = m.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int at = words.indexOf(QStringLiteral("drive"));
        bool ok = false;
        // In "Write thread on drive 2 ended" the word "drive" is at index 3 and word 4 gives 2;
        // with no number after it, ok stays false and nothing is recorded.
        const int number = at >= 0 && at + 1 < words.size() ? words.at(at + 1).toInt(&ok) : -1;
        if (ok)
            m_threadEnds[number] = m_sequence;
    }
    m_attribution.add(m_sequence, messages, m_alive);
}

bool MessagePump::writeThreadEnded(int number, std::uint64_t sinceSequence) const
{
    auto it = m_threadEnds.find(number);
    // Strictly greater: a caller that noted sequence 7 is told of an end seen in drain 8, not of
    // one from drain 7.
    return it != m_threadEnds.end() && it->second > sinceSequence;
}

ActivityId MessagePump::begin()
{
    drain();
    const ActivityId id = m_nextId++;
    m_alive.push_back(id);
    m_attribution.begin(id);
    return id;
}

void MessagePump::end(ActivityId id, ActivityOutcome outcome)
{
    drain();
    m_alive.erase(std::remove(m_alive.begin(), m_alive.end(), id), m_alive.end());
    m_attribution.end(id, outcome);
}

void MessagePump::noteProgress(ActivityId id)
{
    m_attribution.noteProgress(id, m_sequence);
}

SyncActivity::~SyncActivity()
{
    // end() drains while the id is still in m_alive, so the last messages are handed over with it;
    // retiring comes after.
    m_pump.end(m_id, m_failed ? ActivityOutcome::Failed : ActivityOutcome::Succeeded);
    m_pump.attribution().retire(m_id);
}

} // namespace engine::lb
