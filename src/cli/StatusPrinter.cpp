// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/StatusPrinter.h"

#include "burn/BurnLog.h"
#include "burn/BurnTexts.h"
#include "platform/InertText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <utility>

namespace cli {

namespace {

// Keys in the order written (QJsonObject would sort them): "event" first reads best.
using Fields = std::initializer_list<std::pair<const char*, QJsonValue>>;

// Names are written as they are, without escaping, so they must be plain words; the values are
// escaped by Qt.
QByteArray jsonLine(Fields fields)
{
    QByteArray line = "{";
    for (const auto& [name, value] : fields) {
        // A size above 1 means that a field already follows the opening brace.
        if (line.size() > 1)
            line += ',';
        line += '"';
        line += name;
        line += "\":";
        // QJsonDocument holds only an array or an object, so the value travels in an array of one
        // and loses the brackets again: ["row"] becomes "row".
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        line += wrapped.mid(1, wrapped.size() - 2);
    }
    return line + "}\n";
}

// The discs of slot k that the session holds now: those of the history and its current one.
int recordsOfSlot(const burn::BurnSession& session, int k)
{
    int count = 0;
    session.forEachRecord([&count, k](const burn::DiscRecord& r) { count += r.slot == k ? 1 : 0; });
    return count;
}

QJsonValue optionalNumber(const std::optional<double>& value)
{
    // Adding 0.5 and cutting the fraction rounds a non-negative value: 1234.6 becomes 1235. A
    // missing value becomes JSON null.
    return value ? QJsonValue(static_cast<double>(static_cast<qint64>(*value + 0.5))) : QJsonValue();
}

// A status on one line, shown inert: a line break in it becomes a space, other controls escapes.
QString oneLine(QString text)
{
    // The line breaks have to go before inertText sees the text, or they would be shown as
    // escapes. A CR LF pair leaves two spaces.
    return platform::inertText(
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')));
}

} // namespace

QByteArray jsonEndLine(int exitStatus, int done, int failed)
{
    return jsonLine(
        {{"event", QStringLiteral("end")}, {"exit_status", exitStatus}, {"done", done}, {"failed", failed}});
}

OutputForm chooseOutputForm(bool json, bool stdoutIsTerminal)
{
    if (json)
        return OutputForm::Json;
    return stdoutIsTerminal ? OutputForm::Terminal : OutputForm::Plain;
}

QString phaseWord(burn::Phase phase)
{
    switch (phase) {
    case burn::Phase::Idle:
    case burn::Phase::Waiting: return QStringLiteral("waiting");
    case burn::Phase::Checking: return QStringLiteral("checking");
    case burn::Phase::Started: return QStringLiteral("preparing");
    case burn::Phase::Writing: return QStringLiteral("writing");
    case burn::Phase::Verifying: return QStringLiteral("verifying");
    case burn::Phase::Ending: return QStringLiteral("ending");
    case burn::Phase::Ended: return QStringLiteral("ended");
    }
    return {};
}

StatusPrinter::StatusPrinter(OutputForm form, Sink sink, i18n::THeldTexts texts)
    : m_form(form), m_sink(std::move(sink)), m_texts(std::move(texts))
{
}

void StatusPrinter::print(const QString& line)
{
    m_sink(line.toUtf8() + '\n');
}

QString StatusPrinter::lineOf(const burn::BurnSession& session, int k) const
{
    const burn::RowView& view = session.row(k);
    QString line = QStringLiteral("[%1] %2").arg(k).arg(platform::inertText(session.record(k).driveName));
    if (!view.status.isEmpty())
        line += QStringLiteral("  ") + oneLine(view.status);
    const QString detail = burn::progressDetailText(view, m_texts);
    if (!detail.isEmpty())
        line += QStringLiteral("  ") + detail;
    return line;
}

QString StatusPrinter::countsText(const burn::CopyCounts& counts) const
{
    return burn::copyCountsText(counts, m_texts);
}

// Compares the row with what was last reported and, on news, remembers the new state. Asking
// therefore changes the answer: a second call with the same row returns false, so a caller must
// print or keep the line when it gets true.
bool StatusPrinter::changed(const burn::BurnSession& session, int k, int step)
{
    const burn::RowView& view = session.row(k);
    const burn::Phase phase = session.phase(k);
    Shown& shown = m_shown.at(static_cast<std::size_t>(k - 1));
    bool news = false;
    // Integer division puts percentages into bands: with step 10, going from 39 to 40 is news (3
    // to 4), while 40 to 49 is not. The first percentage after a row without one is news too.
    if (view.percent >= 0)
        news = phase != shown.phase || shown.percent < 0 || view.percent / step != shown.percent / step;
    else
        // A stage that keeps its text (the release after the write's end) is no news on a line.
        news = view.status != shown.status || (m_form == OutputForm::Json && phase != shown.phase);
    // The state stays at the last reported row, not the last seen one, so small steps add up:
    // after 12 is reported, 19 is skipped and 20 is still measured against 12.
    if (news) {
        shown.status = view.status;
        shown.phase = phase;
        shown.percent = view.percent;
    }
    return news;
}

bool StatusPrinter::heldBack(const burn::BurnSession& session, int k)
{
    Shown& shown = m_shown.at(static_cast<std::size_t>(k - 1));
    const bool refused = session.phase(k) == burn::Phase::Ended && session.record(k).outcome == burn::Outcome::Refused;
    if (refused && m_copies) {
        // Only the first call for a refusal takes the count; later calls while it stands must not
        // move that baseline.
        if (!shown.holding) {
            shown.holding = true;
            shown.held.clear();
            shown.recordsAtHold = recordsOfSlot(session, k);
        }
        return true;
    }
    if (shown.holding) {
        // The slot has moved on, and the record count tells the refusal's fate. With 3 records at
        // the hold, 2 now means it was taken back and is dropped; 3 or more means it stayed and is
        // printed.
        shown.holding = false;
        // Gone with its record: the run looked at its own disc again, which is no news.
        if (recordsOfSlot(session, k) >= shown.recordsAtHold)
            printHeld(k);
        shown.held.clear();
    }
    return false;
}

void StatusPrinter::printHeld(int k)
{
    // Empty in the terminal form, where nothing is stored and holding only freezes the drawn line.
    // Clearing the bytes is left to the callers.
    const QByteArray& held = m_shown.at(static_cast<std::size_t>(k - 1)).held;
    if (!held.isEmpty())
        m_sink(held);
}

QByteArray StatusPrinter::jsonRow(const burn::BurnSession& session, int k) const
{
    const burn::RowView& view = session.row(k);
    const burn::DiscRecord& record = session.record(k);
    // The status goes in without oneLine, because JSON escapes line breaks itself and the object
    // stays on one line.
    return jsonLine({{"event", QStringLiteral("row")},
                     {"slot", k},
                     {"recorder", record.driveName},
                     {"device", record.device},
                     {"phase", phaseWord(session.phase(k))},
                     {"status", view.status},
                     {"percent", view.percent >= 0 ? QJsonValue(view.percent) : QJsonValue()},
                     {"bytes_per_second", optionalNumber(view.bytesPerSecond)},
                     {"seconds_left", optionalNumber(view.secondsLeft)},
                     {"outcome", burn::outcomeWord(record.outcome)}});
}

void StatusPrinter::redraw(const burn::BurnSession& session)
{
    QString out;
    // Moves the cursor up to the first line of the previous drawing; the first drawing has nothing
    // to climb over.
    if (m_linesDrawn > 0)
        out += QStringLiteral("\x1b[%1A").arg(m_linesDrawn);
    QStringList lines;
    for (int k = 1; k <= burn::BurnSession::SlotCount; ++k) {
        if (!session.inBurn(k))
            continue;
        Shown& shown = m_shown.at(static_cast<std::size_t>(k - 1));
        // A held row keeps its last line until its slot moves on.
        if (!shown.holding)
            shown.line = lineOf(session, k);
        lines << shown.line;
    }
    if (m_counts)
        lines << countsText(*m_counts);
    for (QString& line : lines) {
        // A cut line stays one short of the width: at 80 columns, 80 or more characters become 79.
        // A width of 0 or 1 turns cutting off.
        if (columns > 1 && line.size() >= columns)
            line = line.left(columns - 1);
        // Erasing the whole line first keeps the tail of a longer earlier text from showing behind
        // a shorter one.
        out += QStringLiteral("\r\x1b[2K") + line + QLatin1Char('\n');
    }
    // Every line ended in a newline, so the cursor now rests below the last one and this count is
    // the way back up.
    m_linesDrawn = static_cast<int>(lines.size());
    m_sink(out.toUtf8());
    m_lastDraw =
        clock ? clock() : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void StatusPrinter::begin(const burn::BurnSession& session, std::optional<burn::CopyCounts> counts)
{
    // Having counts is what marks a copies run; heldBack holds no refusal without this flag.
    m_copies = counts.has_value();
    if (m_form == OutputForm::Terminal) {
        m_counts = counts;
        redraw(session);
        return;
    }
    // With no earlier counts, the call to counts at the end of this method finds news and prints
    // the starting figures.
    m_counts.reset();
    for (int k = 1; k <= burn::BurnSession::SlotCount; ++k) {
        if (!session.inBurn(k))
            continue;
        // Every recorder of the burn is named once, even before its row has a text.
        changed(session, k, 1);
        // The result of changed is ignored on purpose: the call records the row as reported, so
        // that an identical row arriving later is not printed twice.
        if (m_form == OutputForm::Json)
            m_sink(jsonRow(session, k));
        else
            print(lineOf(session, k));
    }
    if (counts)
        this->counts(session, *counts);
}

void StatusPrinter::row(const burn::BurnSession& session, int k, burn::RowChange change)
{
    if (change == burn::RowChange::None || !session.inBurn(k))
        return;
    // Asked before the form is looked at, since it may print a released refusal, which has to come
    // out ahead of the slot's new row.
    const bool held = heldBack(session, k);
    Shown& shown = m_shown.at(static_cast<std::size_t>(k - 1));
    switch (m_form) {
    case OutputForm::Terminal: {
        if (held)
            return;
        const double now = clock
            ? clock()
            : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // Progress is seen well enough at ten redraws a second; a new stage shows at once.
        if (change == burn::RowChange::Progress && m_lastDraw >= 0 && now - m_lastDraw < 0.1)
            return;
        // The whole block is drawn from the session as it is now, so progress skipped by the limit
        // above appears with the next drawing.
        redraw(session);
        return;
    }
    case OutputForm::Plain:
        if (changed(session, k, 10)) {
            const QByteArray line = lineOf(session, k).toUtf8() + '\n';
            // A newer line replaces the held one, so at most one line per slot is printed on
            // release.
            if (held)
                shown.held = line;
            else
                m_sink(line);
        }
        return;
    case OutputForm::Json:
        if (changed(session, k, 1)) {
            const QByteArray line = jsonRow(session, k);
            if (held)
                shown.held = line;
            else
                m_sink(line);
        }
        return;
    }
}

void StatusPrinter::counts(const burn::BurnSession& session, const burn::CopyCounts& counts)
{
    // The first counts are news even when all are zero, because nothing is stored yet.
    const bool news = !m_counts || m_counts->done != counts.done || m_counts->failed != counts.failed ||
        m_counts->ejected != counts.ejected || m_counts->toGo != counts.toGo;
    m_counts = counts;
    switch (m_form) {
    case OutputForm::Terminal:
        if (news)
            redraw(session);
        return;
    case OutputForm::Plain:
        if (news)
            print(countsText(counts));
        return;
    case OutputForm::Json:
        // A negative toGo is written as null rather than as a number.
        if (news)
            m_sink(jsonLine({{"event", QStringLiteral("counts")},
                             {"done", counts.done},
                             {"failed", counts.failed},
                             {"ejected", counts.ejected},
                             {"to_go", counts.toGo >= 0 ? QJsonValue(counts.toGo) : QJsonValue()}}));
        return;
    }
}

void StatusPrinter::end(const burn::BurnSession& session, int exitStatus, int done, int failed)
{
    QString summary;
    if (m_counts) {
        summary = countsText(*m_counts);
    } else {
        // The recorders left without a slot are added to all three figures: 8 ended of 8 with 1
        // failed and 2 not written reads as 10, 10 and 3.
        const burn::BurnTotals totals = session.totals();
        summary = m_texts.BurnTotals.arg(totals.ended + notWritten)
                      .arg(totals.recorders + notWritten)
                      .arg(totals.failed + notWritten);
    }
    // A refusal still on its row at the end is the run's last word on that disc.
    for (int k = 1; k <= burn::BurnSession::SlotCount; ++k) {
        Shown& shown = m_shown.at(static_cast<std::size_t>(k - 1));
        if (!shown.holding)
            continue;
        // Released before the last drawing, so that the terminal's redraw takes the refusal's line
        // instead of the frozen one.
        shown.holding = false;
        printHeld(k);
        shown.held.clear();
    }
    switch (m_form) {
    case OutputForm::Terminal:
        // Must be the last drawing: the summary printed below it is not in m_linesDrawn, so a
        // later redraw would climb one line too few.
        redraw(session);
        print(summary);
        return;
    case OutputForm::Plain:
        // Catches rows that changed without a call to row; those already reported are not
        // repeated.
        for (int k = 1; k <= burn::BurnSession::SlotCount; ++k)
            if (session.inBurn(k) && changed(session, k, 10))
                print(lineOf(session, k));
        print(summary);
        return;
    case OutputForm::Json:
        for (int k = 1; k <= burn::BurnSession::SlotCount; ++k)
            if (session.inBurn(k) && changed(session, k, 1))
                m_sink(jsonRow(session, k));
        // Comes after the rows, so that it closes the stream. Its figures are the caller's, and
        // notWritten is not added here.
        m_sink(jsonEndLine(exitStatus, done, failed));
        return;
    }
}

} // namespace cli
