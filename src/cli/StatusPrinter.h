// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What `quorvel burn` prints while it runs, in one of three forms:
// - Terminal: one line per recorder (and one of the copy counts), redrawn in place with ANSI
//   cursor moves; only where standard output is a terminal.
// - Plain: a line per real change of a recorder (a new stage or text, its end; its percentage
//   at most every 10 %), for logs and pipes.
// - Json: JSON Lines, one object per event (row, counts, end); the man page lists the fields.
// The texts are the session's rows, as the window shows them.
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
    };
    QString lineOf(const burn::BurnSession& session, int k) const;
    QString countsText(const burn::CopyCounts& counts) const;
    void redraw(const burn::BurnSession& session);
    bool changed(const burn::BurnSession& session, int k, int step);
    void jsonRow(const burn::BurnSession& session, int k);
    void print(const QString& line);

    OutputForm m_form;
    Sink m_sink;
    i18n::THeldTexts m_texts;
    std::array<Shown, burn::BurnSession::SlotCount> m_shown;
    std::optional<burn::CopyCounts> m_counts;
    int m_linesDrawn = 0;
    double m_lastDraw = -1;
};

} // namespace cli
