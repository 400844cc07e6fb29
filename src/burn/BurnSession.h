// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A burn as data: one record per recorder slot, and what each progress row shows. The session
// holds the per-recorder burn logic that needs no window (the texts and icons of each stage, the
// outcome, the verify result, speed and time left); the window, and later the command line,
// drive it and render it.
//
// UI thread only: workers and engine events reach it through the UI channel (platform::post).

#include "burn/DiscRecord.h"
#include "burn/SpeedEstimate.h"
#include "engine/Engine.h"
#include "i18n/HeldTexts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace burn {

// The stages of a slot, in the only order they may come; a slot may skip stages.
enum class Phase { Idle, Waiting, Checking, Started, Writing, Verifying, Ending, Ended };

// The five status icons of a progress row.
enum Icon : int { IconWaiting = 0, IconWarning = 1, IconWriting = 2, IconSucceeded = 3, IconFailed = 4 };

// What a progress row shows.
struct RowView {
    QString status; // the Status cell, as a screen reader hears it
    int icon = IconWaiting;
    int percent = -1; // the progress bar while writing or verifying; -1: no bar
    std::optional<double> bytesPerSecond;
    std::optional<double> secondsLeft;
};

// The speed and time left that follow a writing row's status ("10.6 MB/s, 01:12 left"); empty
// while the row shows no progress or no speed is known yet. Megabytes as the image size counts
// them (1024 x 1024 bytes).
QString progressDetailText(const RowView& view, const i18n::THeldTexts& texts);

struct BurnTotals {
    int recorders = 0; // slots of the burn
    int ended = 0;
    int succeeded = 0;
    int failed = 0; // failed, refused, cancelled
};

// How a status changed its row: not at all, in its progress only (which the window may show a
// little later, with the next few), or in a way to show at once.
enum class RowChange { None, Progress, Now };

class BurnSession {
public:
    static constexpr int SlotCount = 8;

    explicit BurnSession(i18n::THeldTexts texts = {}) : m_texts(std::move(texts)) {}
    void setTexts(const i18n::THeldTexts& texts) { m_texts = texts; }
    const i18n::THeldTexts& texts() const { return m_texts; }

    // Seconds on a steady clock, for the speed; settable for tests.
    std::function<double()> clock;
    // Called on every change of a slot's phase (tests, observers).
    std::function<void(int slot, Phase phase)> onPhase;
    // Slot k's write is starting, with the record as it stands (the record keeper marks it).
    std::function<void(int k, const DiscRecord& record)> onWriteStarting;
    // Slot k's disc has ended and nothing will change its record any more. By default that is
    // when its recorder has been released; see keepRecordsAtNextDisc.
    std::function<void(int k, const DiscRecord& record)> onRecordFinal;
    // For a run that adds to a disc's outcome after its recorder is free (the duplicator ejects
    // refused discs): a record is final when its slot goes on to its next disc (nextDisc).
    void keepRecordsAtNextDisc(bool atNextDisc) { m_finalAtNextDisc = atNextDisc; }

    // ---- the burn ----
    // A new burn forgets the last one.
    void begin(const QString& imagePath, std::int64_t imageBytes, const WriteSettings& settings);
    // Slot k (1..8) writes to this recorder in this burn.
    void addRecorder(int k, const QString& driveName, const QString& device, const QString& discType);
    bool inBurn(int k) const;
    const DiscRecord& record(int k) const { return at(k).record; }
    const RowView& row(int k) const { return at(k).row; }
    Phase phase(int k) const { return at(k).phase; }
    // Every disc of this burn: those of the history (in the order they ended), then each slot's
    // current one, in slot order (not a slot that waits for its next disc).
    std::vector<DiscRecord> records() const;
    // Calls fn with each of those records in the same order, without copying them: a run of
    // many copies counts them often.
    void forEachRecord(const std::function<void(const DiscRecord&)>& fn) const;
    BurnTotals totals() const;
    // The image's SHA-256 once known: set on every record of the burn, and on those to come.
    QString imageSha256() const { return m_imageSha256; }
    void imageDigest(const QString& sha256);

    // ---- the course of slot k ----
    // The worker checks the disc; showText: the row says so (not once a cancel was asked for).
    void checking(int k, bool showText = true);
    // The check's findings, for this disc's record: its free space and its description.
    void discChecked(int k, std::int64_t freeBytes, const QString& discType);
    // The worker starts the write. A cancel asked meanwhile keeps its text on the row.
    void writeStarting(int k, bool cancelAsked);
    // An engine status of the slot's write. progressShown: the row still follows the progress
    // (not once a cancel was asked for).
    RowChange status(int k, const engine::WriteStatusArgs& args, bool progressShown);
    void writeError(int k, const QString& text) { at(k).errorText = text; }
    QString errorText(int k) const { return at(k).errorText; }
    // The write's end status, with what the job found out. imageChanged: the write read other
    // bytes than the burn's image (the file changed, or was replaced, meanwhile): the copy fails.
    void writeEnded(int k, std::int32_t status, const engine::WriteResult& result, bool pseudoRecorder,
                    bool imageChanged = false);
    // The slot ended without its write's end status: refused, failed before it, cancelled
    // before it, or given up after a cancel without answer.
    void endedWithoutWrite(int k, const QString& text, int icon, Outcome outcome);
    // A cancel was asked for: the row says so until the end.
    void cancelling(int k);
    // Its recorder has been released (or its tray opened); a failure there is added to the text.
    void released(int k, const QString& releaseError);

    // Slot k goes on to its next disc (the duplicator): its current record goes to the history,
    // unless keepLast is false (there was no disc to speak of) or it has been moved there already;
    // the row shows waitingText.
    // (The text by value: callers pass the row's own, which this resets.)
    void nextDisc(int k, bool keepLast, QString waitingText, int icon = IconWaiting);
    // The row's text, for what the session itself does not know of (the duplicator's waits).
    void showText(int k, const QString& text, int icon);
    // Adds to the ended slot k's last text, on its row and in its record (a disc ejected after).
    void addToOutcome(int k, const QString& text);

    // Rows whose view changed since the last call, cleared by it (UI thread).
    bool takeDirty(int k);

private:
    struct Slot {
        bool inBurn = false;
        Phase phase = Phase::Idle;
        DiscRecord record;
        RowView row;
        QString errorText;
        SpeedEstimator speed;
        std::int64_t lastBlocks = 0;
        bool dirty = false;
        bool awaitingDisc = false; // after nextDisc, until its next disc check
        bool recordFinal = false;  // handed to onRecordFinal
        double writeStartedAt = -1;
        double verifyStartedAt = -1;
    };
    Slot& at(int k) { return m_slots.at(static_cast<std::size_t>(k - 1)); }
    const Slot& at(int k) const { return m_slots.at(static_cast<std::size_t>(k - 1)); }
    void setPhase(int k, Phase phase);
    void setText(int k, const QString& text);
    void setIcon(int k, int icon);
    void end(int k, Outcome outcome);
    // Hands slot k's ended record to onRecordFinal once, at the moment the run keeps records.
    void recordFinal(int k, bool atNextDisc);
    double now() const;

    i18n::THeldTexts m_texts;
    std::array<Slot, SlotCount> m_slots;
    std::vector<DiscRecord> m_history;
    QString m_imageSha256;
    bool m_finalAtNextDisc = false;
};


} // namespace burn
