// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/Duplicator.h"

#include "engine/MediaWatch.h"
#include "platform/UiChannel.h"

namespace burn {

QString copyCountsText(const CopyCounts& counts, const i18n::THeldTexts& texts)
{
    if (counts.toGo < 0)
        return texts.CopyCountsOpen.arg(counts.done).arg(counts.failed);
    return texts.CopyCounts.arg(counts.done).arg(counts.failed).arg(counts.toGo);
}

Duplicator::Duplicator(BurnControl& control, engine::IDVDEngineX& engine) : m_control(control), m_engine(engine) {}

Duplicator::~Duplicator()
{
    // The watch's callback may be under way until its destructor returns; it only posts.
    m_watch.reset();
    m_alive.reset();
    if (m_running)
        m_control.onSlotFree = {};
}

bool Duplicator::start(const QString& imagePath, std::int64_t imageBytes, const WriteSettings& settings,
                       const std::vector<BurnTarget>& targets, const i18n::THeldTexts& texts, int copies)
{
    if (m_running || m_control.busy())
        return false;
    std::vector<std::int16_t> indexes;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& s = m_slots[i];
        s = Slot();
        if (i >= targets.size() || !targets[i].recorder)
            continue;
        s.state = State::Waiting;
        s.deviceIndex = targets[i].index;
        indexes.push_back(s.deviceIndex);
    }
    // Watch before the first look at the discs: a disc put in meanwhile is not missed.
    m_watch = m_engine.WatchMedia(indexes, [alive = std::weak_ptr<int>(m_alive), this](std::int16_t index) {
        platform::post([alive, this, index] {
            if (!alive.expired())
                mediaChanged(index);
        });
    });
    m_texts = texts;
    m_copies = copies > 0 ? copies : 0;
    m_stopRequests = 0;
    m_running = true;
    m_control.onSlotFree = [this](int k) { slotFree(k); };
    m_control.opensTray = [](int, std::int32_t) {
        // The operator needs the disc out, whatever became of it, before the next one goes in.
        return true;
    };
    // A refused disc's record gains its ejection after its recorder is free.
    m_control.session().keepRecordsAtNextDisc(true);
    m_control.start(imagePath, imageBytes, settings, targets, texts, false);
    for (int k = 1; k <= BurnControl::SlotCount; ++k)
        if (at(k).state == State::Waiting)
            m_control.session().showText(k, m_texts.WaitingForDisc, IconWaiting);
    // Every recorder looks at the disc it holds now.
    for (int k = 1; k <= BurnControl::SlotCount; ++k)
        if (at(k).state == State::Waiting)
            at(k).changedMeanwhile = true;
    startWaiting();
    countsChanged();
    return true;
}

CopyCounts Duplicator::counts() const
{
    CopyCounts c;
    m_control.session().forEachRecord([&c](const DiscRecord& r) {
        switch (r.outcome) {
        case Outcome::Completed: ++c.done; break;
        case Outcome::Failed:
        case Outcome::Interrupted:
        case Outcome::Cancelled: ++c.failed; break;
        case Outcome::Refused: ++c.ejected; break;
        case Outcome::Pending: break;
        }
    });
    if (m_copies > 0)
        c.toGo = std::max(0, m_copies - c.done);
    return c;
}

bool Duplicator::mayStartAnother() const
{
    if (!m_running || m_stopRequests > 0)
        return false;
    if (m_copies == 0)
        return true;
    int working = 0;
    for (const Slot& s : m_slots)
        working += s.state == State::Working ? 1 : 0;
    return counts().done + working < m_copies;
}

void Duplicator::tryStart(int k)
{
    Slot& s = at(k);
    if (s.state != State::Waiting || !s.changedMeanwhile || !mayStartAnother())
        return;
    s.changedMeanwhile = false;
    s.state = State::Working;
    if (!m_control.startAgain(k))
        s.state = State::Waiting;
}

void Duplicator::startWaiting()
{
    // No copy is made of other bytes than the image the run started with: the run stops, and
    // each waiting recorder says why.
    if (m_running && m_control.imageChanged()) {
        for (int k = 1; k <= BurnControl::SlotCount; ++k)
            if (at(k).state == State::Waiting) {
                m_control.session().showText(k, m_texts.ImageChanged, IconWarning);
                if (m_control.onRow)
                    m_control.onRow(k, RowChange::Now);
            }
        if (m_stopRequests == 0)
            stop();
        return;
    }
    for (int k = 1; k <= BurnControl::SlotCount; ++k)
        tryStart(k);
}

void Duplicator::mediaChanged(std::int16_t deviceIndex)
{
    if (!m_running)
        return;
    for (int k = 1; k <= BurnControl::SlotCount; ++k) {
        Slot& s = at(k);
        if (s.state == State::Off || s.deviceIndex != deviceIndex)
            continue;
        s.changedMeanwhile = true;
    }
    startWaiting();
}

void Duplicator::slotFree(int k)
{
    Slot& s = at(k);
    if (s.state == State::Working)
        afterWork(k);
    else if (s.state == State::Ejecting)
        afterEject(k);
    finishIfDone();
}

void Duplicator::afterWork(int k)
{
    Slot& s = at(k);
    const DiscVerdict refusal = m_control.refusal(k);
    if (refusal == DiscVerdict::NotEmpty && s.ownDiscIn) {
        // Its own copy, still in: nothing new to count, eject or say.
        wait(k, false, s.waitText, s.waitIcon);
        return;
    }
    if (refusal == DiscVerdict::NotEmpty || refusal == DiscVerdict::NotEnoughSpace) {
        // A finished copy put back by mistake, or a disc too small: out, untouched.
        s.state = State::Ejecting;
        if (m_control.eject(k))
            return;
        s.state = State::Waiting;
    }
    const bool noDisc = refusal == DiscVerdict::NoDisc || refusal == DiscVerdict::DriveNotReady;
    // A disc went through the recorder (written, failed or refused) and may still be in it.
    s.ownDiscIn = !noDisc && !m_control.discTakenOut(k);
    const RowView& row = m_control.session().row(k);
    wait(k, !noDisc, noDisc ? m_texts.WaitingForDisc : row.status, noDisc ? IconWaiting : row.icon);
}

void Duplicator::afterEject(int k)
{
    const QString error = m_control.ejectError(k);
    m_control.session().addToOutcome(k, error.isEmpty() ? m_texts.EjectedUntouched : error);
    at(k).ownDiscIn = !m_control.discTakenOut(k);
    const RowView& row = m_control.session().row(k);
    wait(k, true, row.status, row.icon);
}

void Duplicator::wait(int k, bool keepLast, const QString& text, int icon)
{
    Slot& s = at(k);
    s.state = State::Waiting;
    s.waitText = text;
    s.waitIcon = icon;
    m_control.session().nextDisc(k, keepLast, text, icon);
    if (m_control.onRow)
        m_control.onRow(k, RowChange::Now);
    countsChanged();
    // A disc that came while the slot was busy, or another recorder held back by the count.
    startWaiting();
}

void Duplicator::stop()
{
    if (!m_running)
        return;
    ++m_stopRequests;
    if (m_stopRequests >= 2)
        m_control.cancel();
    countsChanged();
    finishIfDone();
}

void Duplicator::finishIfDone()
{
    if (!m_running || m_control.busy())
        return;
    const bool copiesMade = m_copies > 0 && counts().done >= m_copies;
    if (!copiesMade && m_stopRequests == 0)
        return;
    m_running = false;
    m_watch.reset();
    m_control.onSlotFree = {};
    m_control.opensTray = {};
    m_control.session().keepRecordsAtNextDisc(false);
    for (Slot& s : m_slots)
        s.state = State::Off;
    countsChanged();
    if (onFinished)
        onFinished();
}

void Duplicator::countsChanged()
{
    if (onCounts)
        onCounts();
}

} // namespace burn
