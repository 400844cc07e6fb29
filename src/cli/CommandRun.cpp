// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CommandRun.h"

#include "app/compiled.h"
#include "burn/BurnControl.h"
#include "burn/BurnLog.h"
#include "burn/BurnReport.h"
#include "burn/Duplicator.h"
#include "cli/CommandLine.h"
#include "cli/PseudoRecorderPaths.h"
#include "cli/StatusPrinter.h"
#include "devices/RecorderScan.h"
#include "engine/TerminationSignals.h"
#include "i18n/Translate.h"
#include "platform/InertText.h"
#include "platform/UiChannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

void writeTo(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void complain(const QString& reason)
{
    writeTo(stderr, (QStringLiteral("quorvel: ") + platform::inertText(reason) + QLatin1Char('\n')).toUtf8());
}

// The end of a run that wrote nothing: with --json, its end event still ends the output.
int endUnstarted(bool json, int status = ExitUsage)
{
    if (json)
        writeTo(stdout, jsonEndLine(status, 0, 0));
    return status;
}

int usageError(const QString& reason, bool json)
{
    complain(reason);
    writeTo(stderr, (shortUsageText() + QStringLiteral("Try 'quorvel --help'.\n")).toUtf8());
    return endUnstarted(json);
}

std::unique_ptr<engine::IDVDEngineX> startEngine()
{
    QString reason;
    std::unique_ptr<engine::IDVDEngineX> engine = engine::createEngine(&reason);
    if (!engine)
        complain(i18n::Translate(QStringLiteral("v3.0"), QStringLiteral("NoDLL"),
                                 QStringLiteral("SDK library was not registered properly in your system.")) +
                 QLatin1Char(' ') + reason);
    return engine;
}

// Every recorder with its disc; empty after saying why there is none.
std::vector<devices::FoundRecorder> findRecorders(engine::IDVDEngineX& engine)
{
    std::vector<devices::FoundRecorder> found;
    try {
        devices::scanRecorders(engine, devices::lookUpDescriptionTexts(),
                               [&found](const devices::FoundRecorder& recorder) { found.push_back(recorder); });
    } catch (const engine::EngineError& e) {
        // The recorders found before the error can still be used.
        complain(e.text());
    }
    if (found.empty())
        complain(i18n::Translate(QStringLiteral("v3.0"), QStringLiteral("NoDrive"),
                                 QStringLiteral("Unable to detect recorder.")));
    return found;
}

int runList()
{
    if (const QString reason = checkPseudoRecorderPaths(); !reason.isEmpty()) {
        complain(reason);
        return ExitUsage;
    }
    const std::unique_ptr<engine::IDVDEngineX> engine = startEngine();
    if (!engine)
        return ExitUsage;
    const std::vector<devices::FoundRecorder> found = findRecorders(*engine);
    if (found.empty())
        return ExitUsage;
    QString out;
    for (const devices::FoundRecorder& r : found)
        out += platform::inertText(devices::deviceOfRecorderName(r.name)) + QLatin1Char('\t') +
            platform::inertText(r.name) + QLatin1Char('\t') + platform::inertText(r.disc.value_or(QString())) +
            QLatin1Char('\n');
    writeTo(stdout, out.toUtf8());
    return ExitAllWritten;
}

int terminalColumns()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// One `quorvel burn`, from the engine's start to the exit status.
class BurnRun {
public:
    explicit BurnRun(BurnRequest request);
    BurnRun(const BurnRun&) = delete;
    BurnRun& operator=(const BurnRun&) = delete;
    int run();

private:
    void finish();
    void onSignal(int signal);
    burn::BurnSession& session() { return m_control->session(); }
    // The duplicator's counts, with the recorders beyond the eight slots among the failed, as the
    // end line counts them.
    burn::CopyCounts copyCounts() const;
    // Writes --report with the burn's records as they stand; false when it cannot.
    bool writeReport();

    BurnRequest m_request;
    QString m_reportError; // the first reason the report could not be written
    std::unique_ptr<engine::IDVDEngineX> m_engine;
    std::optional<burn::BurnControl> m_control;
    std::optional<burn::Duplicator> m_duplicator;
    std::optional<StatusPrinter> m_printer;
    int m_notWritten = 0;   // recorders chosen beyond the eight slots
    int m_signalStatus = 0; // UI thread
    bool m_finished = false;
    std::atomic<int> m_signalSeen{0}; // set by the signal handling's thread
    // The burn, for the signal handling's thread once it exists.
    std::atomic<burn::BurnControl*> m_controlForSignals{nullptr};
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Last, so destroyed first: its threads call into the members above.
    engine::TerminationSignalHandling m_handling;
};

BurnRun::BurnRun(BurnRequest request)
    : m_request(std::move(request)), m_handling(
                                         [this](int signal) {
                                             // The engines have cancelled their writes by now; the
                                             // burn ends on the UI thread.
                                             m_signalSeen = signal;
                                             platform::post([this, alive = std::weak_ptr<int>(m_alive), signal] {
                                                 if (!alive.expired())
                                                     onSignal(signal);
                                             });
                                         },
                                         [this](int signal) {
                                             // Ending at once, as asked: the discs in flight are
                                             // recorded as interrupted first, not left to the next run.
                                             if (burn::BurnControl* control = m_controlForSignals.load())
                                                 control->recordWritesInFlight();
                                             std::fflush(stdout);
                                             _exit(128 + signal);
                                         })
{
}

int BurnRun::run()
{
    // A reader that goes away (`| head`) must not end the program in the middle of a burn: the
    // status lines are dropped from then on, and the discs are written and recorded all the same.
    std::signal(SIGPIPE, SIG_IGN);
    const bool json = m_request.json;
    // The settings file gives the defaults; the flags are for this run and never saved.
    settings::TBurnSettings fileSettings;
    settings::loadSettingsFile(fileSettings, settings::settingsFilePath());
    const burn::WriteSettings settings = writeSettings(fileSettings, m_request);
    if (const QString refusal = refusalOfSettings(m_request, settings); !refusal.isEmpty())
        return usageError(refusal, json);
    if (const QString reason = checkPseudoRecorderPaths(); !reason.isEmpty()) {
        complain(reason);
        return endUnstarted(json);
    }
    m_engine = startEngine();
    if (!m_engine)
        return endUnstarted(json);
    const std::vector<devices::FoundRecorder> found = findRecorders(*m_engine);
    if (found.empty())
        return endUnstarted(json);
    QStringList names;
    for (const devices::FoundRecorder& r : found)
        names << r.name;
    const RecorderSelection selection = selectRecorders(names, m_request.recorders);
    if (!selection.error.isEmpty())
        return usageError(selection.error, json);
    if (m_signalSeen != 0)
        return endUnstarted(json, 128 + m_signalSeen);

    std::vector<burn::BurnTarget> targets;
    for (const int i : selection.chosen) {
        const devices::FoundRecorder& r = found.at(static_cast<std::size_t>(i));
        if (targets.size() == static_cast<std::size_t>(burn::BurnControl::SlotCount)) {
            ++m_notWritten;
            complain(r.name + QStringLiteral(": ") +
                     i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("TooManyRecorders"),
                                     QStringLiteral("Not written: at most eight recorders are written at once.")));
            continue;
        }
        targets.push_back({r.device, static_cast<std::int16_t>(r.index & 0xFFFF), r.name,
                           devices::deviceOfRecorderName(r.name), r.disc.value_or(QString())});
    }

    const i18n::THeldTexts texts = i18n::lookUpHeldTexts();
    const std::int64_t imageBytes = QFileInfo(m_request.image).size();
    m_control.emplace(*m_engine);
    m_controlForSignals = &*m_control;
    try {
        m_control->createJobs();
        if (m_request.copies > 0) {
            m_duplicator.emplace(*m_control, *m_engine);
            m_duplicator->start(m_request.image, imageBytes, settings, targets, texts, m_request.copies);
        } else {
            m_control->start(m_request.image, imageBytes, settings, targets, texts);
        }
    } catch (const engine::EngineError& e) {
        complain(e.text());
        return endUnstarted(json);
    }

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    m_printer.emplace(
        chooseOutputForm(m_request.json, terminal), [](const QByteArray& bytes) { writeTo(stdout, bytes); }, texts);
    if (terminal)
        m_printer->columns = terminalColumns();
    m_printer->notWritten = m_notWritten;
    m_control->onRow = [this](int k, burn::RowChange change) { m_printer->row(session(), k, change); };
    // The report is rewritten as each disc ends: a run killed later keeps what it has done.
    if (!m_request.report.isEmpty())
        m_control->onRecordKept = [this](const burn::DiscRecord&) { writeReport(); };
    if (m_duplicator) {
        m_duplicator->onCounts = [this] { m_printer->counts(session(), copyCounts()); };
        m_duplicator->onFinished = [this] { finish(); };
        m_printer->begin(session(), copyCounts());
    } else {
        m_control->onFinished = [this] { finish(); };
        m_printer->begin(session());
    }
    // What the loop leaves queued checks m_alive, which goes with the run (after the signal
    // handling's threads have been joined).
    return QCoreApplication::exec();
}

bool BurnRun::writeReport()
{
    QString error;
    QString reason;
    if (burn::saveBurnReport(m_request.report, session().records(), &error, &reason))
        return true;
    // Said once, at the end, whichever disc's end found it first.
    if (m_reportError.isEmpty())
        m_reportError = reason.isEmpty() ? error : error + QStringLiteral(": ") + reason;
    return false;
}

burn::CopyCounts BurnRun::copyCounts() const
{
    burn::CopyCounts counts = m_duplicator->counts();
    counts.failed += m_notWritten;
    return counts;
}

void BurnRun::onSignal(int signal)
{
    m_signalStatus = 128 + signal;
    if (m_finished)
        return;
    if (m_duplicator) {
        // Twice: the first only stops new discs from being written, the second cancels.
        m_duplicator->stop();
        m_duplicator->stop();
    } else if (m_control->busy()) {
        m_control->cancel();
    } else {
        finish();
    }
}

void BurnRun::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // A signal's status, also when the writes it cancelled have ended (and brought the burn here)
    // before its own notice (onSignal) reached this thread.
    if (m_signalStatus == 0 && engine::firstTerminationSignal() != 0)
        m_signalStatus = 128 + engine::firstTerminationSignal();
    int done = 0;
    int failed = m_notWritten;
    bool allMade = true;
    if (m_duplicator) {
        // The numbers of the last counts line: the printer shows these again as the run's end.
        const burn::CopyCounts counts = copyCounts();
        m_printer->counts(session(), counts);
        done = counts.done;
        failed = counts.failed;
        allMade = counts.toGo <= 0;
    } else {
        const burn::BurnTotals totals = session().totals();
        done = totals.succeeded;
        failed += totals.failed;
    }
    int status = (failed > 0 || !allMade) ? ExitSomeFailed : ExitAllWritten;
    if (!m_request.report.isEmpty() && !writeReport())
        status = ExitSomeFailed;
    const QString reportError = m_reportError;
    if (m_signalStatus != 0)
        status = m_signalStatus;
    m_printer->end(session(), status, done, failed);
    // Standard error goes to the same terminal: only after the last redraw of the rows, which
    // would write over a line put between them.
    if (!reportError.isEmpty())
        complain(reportError);
    QCoreApplication::exit(status);
}

} // namespace

int runCommandLine(const QList<QByteArray>& arguments)
{
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.line) {
        QStringList texts;
        for (const QByteArray& argument : arguments)
            texts << QFile::decodeName(argument);
        return usageError(parsed.error, asksForJson(texts));
    }
    switch (parsed.line->command) {
    case Command::Help: writeTo(stdout, usageText().toUtf8()); return ExitAllWritten;
    case Command::Version:
        writeTo(stdout, (QStringLiteral("quorvel ") + compiled::ProductVersion + QLatin1Char('\n')).toUtf8());
        return ExitAllWritten;
    case Command::List: return runList();
    case Command::Burn: {
        BurnRun run(parsed.line->burn);
        return run.run();
    }
    case Command::Window: break;
    }
    return usageError(QStringLiteral("no command"), false);
}

} // namespace cli
