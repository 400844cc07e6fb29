// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What `quorvel burn` prints while it runs, in one of three forms:
// - Terminal: one line per recorder (and one of the copy counts), redrawn in place with ANSI
//   cursor moves; only where standard output is a terminal.
// - Plain: a line per real change of a recorder (a new stage or text, its end; its percentage
//   at most every 10 %), for logs and pipes.
// - Json: JSON Lines, one object per event (row, counts, end); the man page lists the fields.
// The texts are the session's rows, as the window shows them. In a copies run a refused disc's
// row waits for what the run makes of the refusal: a check of the disc the run has just written
// (still in, as a pseudo-recorder's file stays) is no disc of the run and leaves no record, so its
// "The disc is not empty." is never shown; a refusal that is kept shows when its slot moves on.
//
// UI thread only.

#include "burn/BurnSession.h"
#include "burn/Duplicator.h"

#include <QByteArray>

#include <array>
#include <functional>
#include <optional>

namespace cli {

enum class OutputForm { Terminal, Plain, Json };

OutputForm chooseOutputForm(bool json, bool stdoutIsTerminal);

// The last line of --json: {"event":"end","exit_status":..,"done":..,"failed":..}.
QByteArray jsonEndLine(int exitStatus, int done, int failed);

// The event words of a slot's stage ("waiting", "checking", "preparing", "writing", "verifying",
// "ending", "ended") and the end of a burn.
QString phaseWord(burn::Phase phase);

class StatusPrinter {
public:
    using Sink = std::function<void(const QByteArray&)>;

    StatusPrinter(OutputForm form, Sink sink, i18n::THeldTexts texts);

    // Seconds on a steady clock: the terminal redraws progress at most ten times a second.
    std::function<double()> clock;
    // The terminal's width: longer lines are cut, since a wrapped line would break the redraw.
    int columns = 80;
    // Recorders chosen beyond the slots: never written, so among the failed of a single burn's
    // totals as they are in its end event.
    int notWritten = 0;

    // The rows as they stand when the burn has started.
    void begin(const burn::BurnSession& session, std::optional<burn::CopyCounts> counts = std::nullopt);
    void row(const burn::BurnSession& session, int k, burn::RowChange change);
    void counts(const burn::BurnSession& session, const burn::CopyCounts& counts);
    // The last word: the rows as they ended and the totals.
    void end(const burn::BurnSession& session, int exitStatus, int done, int failed);

private:
    struct Shown {
        QString status;
        burn::Phase phase = burn::Phase::Idle;
        int percent = -1;
        QString line;          // the terminal's last line of the slot
        QByteArray held;       // a refused row not printed yet (plain and JSON forms)
        bool holding = false;  // the slot's row is a refusal whose fate is not known yet
        int recordsAtHold = 0; // the slot's records then, its refusal among them
    };
    QString lineOf(const burn::BurnSession& session, int k) const;
    // Whether slot k's row is held back now (a copies run's refusal); releases or drops a held
    // row once the slot has moved on.
    bool heldBack(const burn::BurnSession& session, int k);
    void printHeld(int k);
    QString countsText(const burn::CopyCounts& counts) const;
    void redraw(const burn::BurnSession& session);
    bool changed(const burn::BurnSession& session, int k, int step);
    QByteArray jsonRow(const burn::BurnSession& session, int k) const;
    void print(const QString& line);

    OutputForm m_form;
    Sink m_sink;
    i18n::THeldTexts m_texts;
    std::array<Shown, burn::BurnSession::SlotCount> m_shown;
    std::optional<burn::CopyCounts> m_counts;
    bool m_copies = false;
    int m_linesDrawn = 0;
    double m_lastDraw = -1;
};

} // namespace cli
