// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/BurnSession.h"

#include "burn/BurnTexts.h"

#include <QLocale>

#include <chrono>

namespace burn {

namespace {

// The statuses after which a write is over. status() leaves the slot alone for these, since
// writeEnded() sets the closing text and outcome.
bool isEnd(std::int32_t status)
{
    return status == engine::WriteStatusCompleted || status == engine::WriteStatusCancelled ||
        status == engine::WriteStatusFailed;
}

} // namespace


// Empty unless a percentage and a rate are both known, so the detail vanishes once the percentage
// is set back to -1. A rate of 5242880 bytes per second gives 5.0, in the locale's number format.
QString progressDetailText(const RowView& view, const i18n::THeldTexts& texts)
{
    if (view.percent < 0 || !view.bytesPerSecond)
        return {};
    QString detail = QLocale().toString(*view.bytesPerSecond / (1024.0 * 1024.0), 'f', 1) + QLatin1Char(' ') +
        texts.MB + QStringLiteral("/s");
    // Adding 0.5 before the cast rounds to the nearest second: 89.6 becomes 90.
    if (view.secondsLeft)
        detail +=
            QStringLiteral(", ") + texts.TimeLeft.arg(elapsedText(static_cast<std::int32_t>(*view.secondsLeft + 0.5)));
    return detail;
}

// Seconds on a steady clock, so setting the system time during a burn cannot bend the measured
// durations. A clock that has been set takes its place.
double BurnSession::now() const
{
    if (clock)
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Must come before addRecorder(), because it empties every slot and the history. The image and
// settings stored here are what nextDisc() carries from one disc to the next.
void BurnSession::begin(const QString& imagePath, std::int64_t imageBytes, const WriteSettings& settings)
{
    m_imageSha256.clear();
    m_history.clear();
    for (int k = 1; k <= SlotCount; ++k) {
        Slot& s = at(k);
        s = Slot();
        s.record.slot = k;
        s.record.imagePath = imagePath;
        s.record.imageBytes = imageBytes;
        s.record.settings = settings;
    }
}

void BurnSession::addRecorder(int k, const QString& driveName, const QString& device, const QString& discType)
{
    Slot& s = at(k);
    s.inBurn = true;
    s.record.driveName = driveName;
    s.record.device = device;
    s.record.discType = discType;
    s.row = RowView();
    s.dirty = true;
    setPhase(k, Phase::Waiting);
}

bool BurnSession::inBurn(int k) const
{
    // The range is tested first, so at() is not reached with a number outside 1 to SlotCount.
    return k >= 1 && k <= SlotCount && at(k).inBurn;
}

std::vector<DiscRecord> BurnSession::records() const
{
    std::vector<DiscRecord> all;
    forEachRecord([&all](const DiscRecord& r) { all.push_back(r); });
    return all;
}

// Kept discs come first, then each slot's current one. A slot waiting for its next disc is skipped
// because its record is still blank. The references point into the session, so fn must copy what
// it wants to keep.
void BurnSession::forEachRecord(const std::function<void(const DiscRecord&)>& fn) const
{
    for (const DiscRecord& r : m_history)
        fn(r);
    for (const Slot& s : m_slots)
        if (s.inBurn && !s.awaitingDisc)
            fn(s.record);
}

// Recorders are counted by slot but ends by disc. Two recorders, one with two completed discs and
// a failed third, the other still writing, give recorders 2, ended 3, succeeded 2, failed 1.
// Cancelled and refused discs count as failed.
BurnTotals BurnSession::totals() const
{
    BurnTotals t;
    for (const Slot& s : m_slots)
        if (s.inBurn)
            ++t.recorders;
    forEachRecord([&t](const DiscRecord& r) {
        if (r.outcome == Outcome::Pending)
            return;
        ++t.ended;
        if (r.outcome == Outcome::Completed)
            ++t.succeeded;
        else
            ++t.failed;
    });
    return t;
}

void BurnSession::setPhase(int k, Phase phase)
{
    Slot& s = at(k);
    // Stages only move forward: a late status of a stage already left changes nothing.
    if (phase <= s.phase)
        return;
    // Stored before the callback, so a callback that looks at the phase or sets it again finds the
    // new one.
    s.phase = phase;
    if (onPhase)
        onPhase(k, phase);
}

// The text goes to the row and the record alike, so whatever is set last stands as the disc's
// outcome text. showText() changes the row alone.
void BurnSession::setText(int k, const QString& text)
{
    Slot& s = at(k);
    s.row.status = text;
    s.record.outcomeText = text;
    s.dirty = true;
}

void BurnSession::setIcon(int k, int icon)
{
    Slot& s = at(k);
    s.row.icon = icon;
    s.dirty = true;
}

// waitingText is taken by value: the row is cleared before the text is shown, which would blank a
// reference to the row's own status.
void BurnSession::nextDisc(int k, bool keepLast, QString waitingText, int icon)
{
    Slot& s = at(k);
    // A record that never ended holds no disc.
    if (!s.awaitingDisc && keepLast && s.record.outcome != Outcome::Pending) {
        m_history.push_back(s.record);
        // Has to run while s.record is still the ended disc. When m_finalAtNextDisc is set, this
        // is the call that lets the record through.
        recordFinal(k, true);
    }
    DiscRecord fresh;
    fresh.slot = k;
    fresh.driveName = s.record.driveName;
    fresh.device = s.record.device;
    fresh.discType = s.record.discType;
    fresh.imagePath = s.record.imagePath;
    fresh.imageBytes = s.record.imageBytes;
    fresh.imageSha256 = m_imageSha256;
    fresh.settings = s.record.settings;
    s.record = fresh;
    s.errorText.clear();
    s.speed.reset();
    // endedWithoutWrite() computes the bytes from this count, so a disc refused before writing
    // would otherwise be credited with the previous disc's blocks.
    s.lastBlocks = 0;
    s.row = RowView();
    s.awaitingDisc = true;
    s.recordFinal = false;
    // A negative time means the stage has not begun. Left as they were, the old times would give
    // the next disc durations reaching back into the last one.
    s.writeStartedAt = -1;
    s.verifyStartedAt = -1;
    // A new disc runs through the stages once more.
    s.phase = Phase::Idle;
    setPhase(k, Phase::Waiting);
    showText(k, waitingText, icon);
}

void BurnSession::showText(int k, const QString& text, int icon)
{
    Slot& s = at(k);
    s.row.status = text;
    setIcon(k, icon);
    s.dirty = true;
}

void BurnSession::addToOutcome(int k, const QString& text)
{
    setText(k, at(k).row.status + QLatin1Char(' ') + text);
}

void BurnSession::checking(int k, bool showText)
{
    // From here the slot's record shows up in records() and totals() again.
    at(k).awaitingDisc = false;
    setPhase(k, Phase::Checking);
    if (showText)
        setText(k, m_texts.Checking);
}

void BurnSession::discChecked(int k, std::int64_t freeBytes, const QString& discType)
{
    DiscRecord& r = at(k).record;
    r.capacityBytes = freeBytes;
    // The list's description is the first disc's; a later one (the next copy) is described by
    // its own check.
    if (!discType.isEmpty())
        r.discType = discType;
}

void BurnSession::writeStarting(int k, bool cancelAsked)
{
    Slot& s = at(k);
    setPhase(k, Phase::Started);
    s.record.started = QDateTime::currentDateTimeUtc();
    s.writeStartedAt = now();
    s.speed.reset();
    s.speed.add(s.writeStartedAt, 0);
    setIcon(k, IconWriting);
    // Once a cancel has been asked for, the text already in the row stays.
    if (!cancelAsked)
        setText(k, m_texts.Preparing);
    if (onWriteStarting)
        onWriteStarting(k, s.record);
}

RowChange BurnSession::status(int k, const engine::WriteStatusArgs& args, bool progressShown)
{
    Slot& s = at(k);
    switch (args.status) {
    case engine::WriteStatusWriting:
    case engine::WriteStatusVerifying: {
        const bool verifying = args.status == engine::WriteStatusVerifying;
        // Only the first verify status ends the write time. With a write started at 10 s,
        // verifying from 250 s and an end at 400 s, the write took 240 s and writeEnded() makes
        // the verify 150 s.
        if (verifying && s.verifyStartedAt < 0) {
            s.verifyStartedAt = now();
            if (s.writeStartedAt >= 0)
                s.record.writeSeconds = s.verifyStartedAt - s.writeStartedAt;
        }
        setPhase(k, verifying ? Phase::Verifying : Phase::Writing);
        // Verify statuses leave this count alone, so it still tells how far the write got.
        if (!verifying)
            s.lastBlocks = args.lImageBlocksWritten;
        s.speed.add(now(), args.lImageBlocksWritten);
        s.row.bytesPerSecond = s.speed.bytesPerSecond();
        s.row.secondsLeft = s.speed.secondsLeft(args.lImageTotalBlocks);
        if (!progressShown)
            return RowChange::None;
        s.row.percent = args.nImageProgress;
        setText(k, *statusText(args.status, args.nImageProgress, s.record.settings.TestMode, m_texts, {}));
        return RowChange::Progress;
    }
    case engine::WriteStatusClosingTrack:
        if (!progressShown)
            return RowChange::None;
        s.row.percent = -1;
        s.row.secondsLeft.reset();
        setText(k, *statusText(args.status, args.nImageProgress, s.record.settings.TestMode, m_texts, {}));
        return RowChange::Now;
    default: return isEnd(args.status) ? RowChange::Now : RowChange::None;
    }
}

// The first digest that is not empty counts and later ones are ignored. It reaches the kept discs
// as well, and nextDisc() hands it to discs still to come.
void BurnSession::imageDigest(const QString& sha256)
{
    if (sha256.isEmpty() || !m_imageSha256.isEmpty())
        return;
    m_imageSha256 = sha256;
    for (Slot& s : m_slots)
        if (s.inBurn)
            s.record.imageSha256 = sha256;
    for (DiscRecord& r : m_history)
        r.imageSha256 = sha256;
}

void BurnSession::writeEnded(int k, std::int32_t status, const engine::WriteResult& result, bool pseudoRecorder,
                             bool imageChanged)
{
    Slot& s = at(k);
    DiscRecord& r = s.record;
    // Changed before anything else, since the icon, text and outcome all follow from the status.
    if (imageChanged)
        status = engine::WriteStatusFailed;
    // Without a byte count in the result, the blocks of the last write status stand in for it.
    // end() needs this value for the average.
    r.bytesWritten = result.bytesWritten > 0 ? result.bytesWritten : s.lastBlocks * BlockBytes;
    r.verify = result.verify == engine::WriteResult::Verify::Passed ? VerifyResult::Passed
        : result.verify == engine::WriteResult::Verify::Failed      ? VerifyResult::Failed
                                                                    : VerifyResult::NotRun;
    r.verifyFailedBlock = result.verifyFailedBlock;
    r.discSha256 = result.discSha256;
    const double endedAt = now();
    if (s.verifyStartedAt >= 0)
        r.verifySeconds = endedAt - s.verifyStartedAt;
    else if (s.writeStartedAt >= 0)
        r.writeSeconds = endedAt - s.writeStartedAt;

    setIcon(k, status == engine::WriteStatusCompleted ? IconSucceeded : IconFailed);
    QString text;
    if (imageChanged) {
        // What was read back matched whatever the write read, which is not the burn's image.
        if (r.verify == VerifyResult::Passed)
            r.verify = VerifyResult::Failed;
        text = m_texts.ImageChangedDuringWrite;
    } else if (status == engine::WriteStatusFailed && r.verify == VerifyResult::Failed)
        text = m_texts.VerifyFailed.arg(r.verifyFailedBlock);
    else
        text = *statusText(status, 0, r.settings.TestMode, m_texts, s.errorText);
    if (status != engine::WriteStatusCompleted && !r.settings.TestMode && pseudoRecorder)
        text += QLatin1Char(' ') + m_texts.PartialTarget;
    setText(k, text);
    s.row.percent = -1;
    s.row.secondsLeft.reset();
    end(k,
        status == engine::WriteStatusCompleted       ? Outcome::Completed
            : status == engine::WriteStatusCancelled ? Outcome::Cancelled
                                                     : Outcome::Failed);
    // The record is not final yet: released() may still add an error to its text.
    setPhase(k, Phase::Ending);
}

// Ends a disc without going through writeEnded() and released(), so it moves straight to Ended and
// offers the record as final itself.
void BurnSession::endedWithoutWrite(int k, const QString& text, int icon, Outcome outcome)
{
    Slot& s = at(k);
    setIcon(k, icon);
    setText(k, text);
    s.row.percent = -1;
    s.row.secondsLeft.reset();
    s.record.bytesWritten = s.lastBlocks * BlockBytes;
    if (s.writeStartedAt >= 0 && s.record.writeSeconds < 0 && s.verifyStartedAt < 0)
        s.record.writeSeconds = now() - s.writeStartedAt;
    end(k, outcome);
    setPhase(k, Phase::Ended);
    recordFinal(k, false);
}

// Hands out each disc's record at most once, and never a pending one. With m_finalAtNextDisc set,
// it is held until nextDisc() asks.
void BurnSession::recordFinal(int k, bool atNextDisc)
{
    Slot& s = at(k);
    if (s.recordFinal || s.record.outcome == Outcome::Pending || (m_finalAtNextDisc && !atNextDisc))
        return;
    s.recordFinal = true;
    if (onRecordFinal)
        onRecordFinal(k, s.record);
}

void BurnSession::end(int k, Outcome outcome)
{
    DiscRecord& r = at(k).record;
    r.outcome = outcome;
    r.ended = QDateTime::currentDateTimeUtc();
    if (r.started.isValid()) {
        // Wall-clock time from start to end, verifying included: 734003200 bytes in 350 s average
        // 2097152 per second. A span of zero or less, as when the system time was set back, gives
        // 0.
        const double seconds = static_cast<double>(r.started.msecsTo(r.ended)) / 1000.0;
        r.averageBytesPerSecond = seconds > 0 ? static_cast<double>(r.bytesWritten) / seconds : 0;
    }
}

void BurnSession::cancelling(int k)
{
    setText(k, m_texts.Cancelling + QStringLiteral("..."));
}

void BurnSession::released(int k, const QString& releaseError)
{
    // Added before recordFinal(), so the record handed out carries the release error too.
    if (!releaseError.isEmpty())
        setText(k, at(k).row.status + QLatin1Char(' ') + releaseError);
    setPhase(k, Phase::Ended);
    recordFinal(k, false);
}

// Reading clears the mark, so each change is reported to one caller only.
bool BurnSession::takeDirty(int k)
{
    Slot& s = at(k);
    const bool dirty = s.dirty;
    s.dirty = false;
    return dirty;
}

} // namespace burn
