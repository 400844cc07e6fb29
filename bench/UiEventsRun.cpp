// SPDX-License-Identifier: GPL-2.0-or-later
#include "UiEventsRun.h"

#include "EventProbe.h"
#include "TimingApplication.h"

#include "app/unit_Main.h"
#include "engine/sim/SimEngine.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UiChannel.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <functional>
#include <memory>

namespace bench {

namespace {

constexpr int IconSucceeded = 3;                  // the green tick of a completed write
constexpr int StatusesPerWrite = 101 + 1 + 1;     // 0 % to 100 %, closing the track, completed
constexpr std::int32_t BlankDiscBlocks = 2295104; // a blank DVD-R
constexpr qint64 ImageBytes = 1024 * 1024;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::int64_t uiThreadCpuNs()
{
    return TimingApplication::threadCpuNs();
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double currentRssMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The machine's CPU time so far, all cores: {busy, total} in clock ticks, from /proc/stat.
std::pair<double, double> machineCpuTicks()
{
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    double busy = 0;
    double total = 0;
    for (int field = 0; field < 8; ++field) { // user nice system idle iowait irq softirq steal
        double ticks = 0;
        stat >> ticks;
        total += ticks;
        busy += field == 3 || field == 4 ? 0 : ticks;
    }
    return {busy, total};
}

// Runs the UI thread's event loop until `done` holds or the time is up; true when it holds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A 1 ms timer on the UI thread: a long gap between two ticks is a time the UI did not respond.
// Beside the gap it keeps the UI thread's CPU time within it: a gap with little CPU time is one in
// which the thread waited for a core (other processes), not one it spent working.
class Heartbeat {
public:
    // handled() tells how many statuses the UI thread has handled so far.
    explicit Heartbeat(std::function<std::size_t()> handled) : m_handled(std::move(handled))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_timer.start(1);
        restart();
    }

    // Starts counting afresh from now: what ran on the UI thread before is not a stall.
    void restart()
    {
        m_last = Clock::now();
        m_lastCpuNs = uiThreadCpuNs();
        m_lastHandled = m_handled();
    }
    void clearFigures()
    {
        m_longestMs = 0;
        m_longestCpuMs = 0;
        m_longestBusyMs = 0;
        m_longestBusyStatuses = 0;
        m_over16 = 0;
        m_over50 = 0;
        restart();
    }

    double longestMs() const { return m_longestMs; }
    double longestCpuMs() const { return m_longestCpuMs; }                    // CPU time within the longest gap
    double longestBusyMs() const { return m_longestBusyMs; }                  // most CPU time within any gap
    std::size_t longestBusyStatuses() const { return m_longestBusyStatuses; } // handled within it
    int over16() const { return m_over16; }
    int over50() const { return m_over50; }

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        const std::int64_t cpuNs = uiThreadCpuNs();
        const double gapMs = seconds(now - m_last) * 1000.0;
        const double cpuMs = static_cast<double>(cpuNs - m_lastCpuNs) / 1e6;
        const std::size_t handled = m_handled();
        const std::size_t statuses = handled - m_lastHandled;
        m_last = now;
        m_lastCpuNs = cpuNs;
        m_lastHandled = handled;
        if (gapMs > m_longestMs) {
            m_longestMs = gapMs;
            m_longestCpuMs = cpuMs;
        }
        if (cpuMs > m_longestBusyMs) {
            m_longestBusyMs = cpuMs;
            m_longestBusyStatuses = statuses;
        }
        m_over16 += gapMs > 16.0 ? 1 : 0;
        m_over50 += gapMs > 50.0 ? 1 : 0;
    }

    std::function<std::size_t()> m_handled;
    QTimer m_timer;
    Clock::time_point m_last;
    std::int64_t m_lastCpuNs = 0;
    std::size_t m_lastHandled = 0;
    std::size_t m_longestBusyStatuses = 0;
    double m_longestMs = 0;
    double m_longestCpuMs = 0;
    double m_longestBusyMs = 0;
    int m_over16 = 0;
    int m_over50 = 0;
};

// The progress list's paint events: which of its cells each one covers (the region Qt asks the
// list to paint, not what the delegate draws), and their CPU time, apart for the paints of the
// Status cells alone (the progress of the writes) and those that cover other cells as well (a row's
// icon, a new burn's rows, the end of a write).
class PaintCensus {
public:
    explicit PaintCensus(QTreeWidget* list) : m_list(list) {}

    void clear() { *this = PaintCensus(m_list); }
    void seen(const QPaintEvent& event, std::int64_t ns)
    {
        const QRegion& region = event.region();
        const QHeaderView* header = m_list->header();
        std::int64_t status = 0;
        std::int64_t other = 0;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            const QRect row = m_list->visualItemRect(m_list->topLevelItem(i));
            for (int c = 0; c < m_list->columnCount(); ++c) {
                const QRect cell(header->sectionViewportPosition(c), row.top(), header->sectionSize(c), row.height());
                if (region.intersects(cell))
                    ++(c == StatusColumn ? status : other);
            }
        }
        m_status += status;
        m_other += other;
        ++(other > 0 ? m_wider : m_statusOnly);
        (other > 0 ? m_widerNs : m_statusOnlyNs) += ns;
    }

    double paints() const { return static_cast<double>(m_statusOnly + m_wider); }
    double statusCells() const { return static_cast<double>(m_status); }
    double otherCells() const { return static_cast<double>(m_other); }
    double statusOnlyPaints() const { return static_cast<double>(m_statusOnly); }
    double widerPaints() const { return static_cast<double>(m_wider); }
    double ns() const { return static_cast<double>(m_statusOnlyNs + m_widerNs); }
    double statusOnlyNs() const { return static_cast<double>(m_statusOnlyNs); }
    double widerNs() const { return static_cast<double>(m_widerNs); }

private:
    static constexpr int StatusColumn = 1;
    QTreeWidget* m_list;
    std::int64_t m_status = 0;
    std::int64_t m_other = 0;
    std::int64_t m_statusOnly = 0;
    std::int64_t m_wider = 0;
    std::int64_t m_statusOnlyNs = 0;
    std::int64_t m_widerNs = 0;
};

// The trial delegate: a row's height depends on the font, the icon size and the style, not on the
// text of a one-line cell, so it is measured once per column.
class FixedRowHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto column = static_cast<std::size_t>(index.column());
        if (column >= m_heights.size())
            return QStyledItemDelegate::sizeHint(option, index);
        if (m_heights[column] < 0)
            m_heights[column] = QStyledItemDelegate::sizeHint(option, index).height();
        return {0, m_heights[column]};
    }

private:
    mutable std::array<int, 8> m_heights{-1, -1, -1, -1, -1, -1, -1, -1};
};

QByteArray simulationText(const RunOptions& options)
{
    // Each write reports 0 % to 100 % in steps of 1 %: 100 steps take WriteSeconds.
    const double writeSeconds = 100.0 / options.rate;
    QByteArray text;
    for (int n = 0; n < options.recorders; ++n)
        text += "[Drive" + QByteArray::number(n) + "]\nName=Bench Recorder " + QByteArray::number(n) +
            "\nWriteSeconds=" + QByteArray::number(writeSeconds, 'g', 10) + "\n";
    return text;
}

// The last burn wrote to the discs and opened the trays: give every recorder a blank disc again.
void insertBlankDiscs(engine::SimEngine& sim, int drives)
{
    for (int d = 0; d < drives; ++d)
        sim.changeDrive(d, [](engine::sim::SimDriveState& s) {
            s.trayOpen = false;
            s.ready = true;
            s.mediaType = 3;
            s.trackCount = 1;
            s.tracks = {engine::sim::SimTrack{engine::sim::TrackKind::Blank, BlankDiscBlocks}};
        });
}

bool burnEnded(const Tfrm_Main& window)
{
    return window.btn_Cancel->property("Tag").toInt() == 1 && window.btn_Exit->isEnabled();
}

// Recorders whose end of write (release, then open the tray) has not yet been carried out.
int recordersNotYetReleased(const engine::SimEngine& sim, int drives)
{
    int pending = 0;
    for (int d = 0; d < drives; ++d) {
        const engine::sim::SimDriveState s = sim.driveState(d);
        // Opening the tray lets the recorder go as well (the real engines release it with the
        // tray), so a written recorder's end sequence is over once its tray is open; the
        // simulated recorder keeps its reservation flag.
        pending += !s.trayOpen ? 1 : 0;
    }
    return pending;
}

bool everyRowSucceeded(const Tfrm_Main& window, int recorders)
{
    if (window.lw_Progress->topLevelItemCount() != recorders)
        return false;
    bool all = true;
    for (int i = 0; i < recorders; ++i) {
        const QTreeWidgetItem* row = window.lw_Progress->topLevelItem(i);
        if (Tfrm_Main::progressIcon(row) != IconSucceeded) {
            std::fprintf(stderr, "  %s: %s\n", qPrintable(row->text(0)), qPrintable(row->text(1)));
            all = false;
        }
    }
    return all;
}

void summarizeEvents(const std::vector<EventTiming>& timings, RunResult& r)
{
    std::vector<double> all;
    std::vector<double> progress;
    std::vector<double> end;
    std::vector<double> handOver;
    std::vector<double> cpu;
    for (const EventTiming& t : timings) {
        const double us = static_cast<double>(t.handlerNs) / 1000.0;
        all.push_back(us);
        cpu.push_back(static_cast<double>(t.handlerCpuNs) / 1000.0);
        handOver.push_back(static_cast<double>(t.handOverNs) / 1000.0);
        if (t.status == engine::WriteStatusWriting || t.status == engine::WriteStatusClosingTrack)
            progress.push_back(us);
        else
            end.push_back(us);
    }
    r.events = static_cast<double>(all.size());
    r.endEvents = static_cast<double>(end.size());
    r.handlerUs = summarize(std::move(all));
    r.progressHandlerUs = summarize(std::move(progress));
    r.endHandlerUs = summarize(std::move(end));
    r.handOverUs = summarize(std::move(handOver));
    r.handlerCpuUs = summarize(std::move(cpu));
}

// The part of a run that needs the application: everything between start-up and tear-down.
class Run {
public:
    Run(TimingApplication& app, const RunOptions& options, RunResult& result)
        : m_app(app), m_options(options), m_result(result)
    {
    }

    bool start(engine::SimEngine*& sim)
    {
        QString reason;
        std::unique_ptr<engine::SimEngine> engine = engine::createSimEngineFromText(simulationText(m_options), &reason);
        if (!engine) {
            std::fprintf(stderr, "simulation text rejected: %s\n", qPrintable(reason));
            return false;
        }
        sim = engine.get();
        m_window = new Tfrm_Main(std::move(engine));
        m_window->show();
        if (!waitUntil([this] { return m_window->startupSequenceDone() && !QApplication::activeModalWidget(); },
                       20000) ||
            m_window->lw_Recorders->topLevelItemCount() != m_options.recorders) {
            std::fprintf(stderr, "the window did not list the %d recorders\n", m_options.recorders);
            return false;
        }
        for (int i = 0; i < m_options.recorders; ++i)
            m_window->lw_Recorders->topLevelItem(i)->setCheckState(0, Qt::Checked);
        // A fresh installation's settings: real writes, and the trays open after success (which
        // is how the run sees that a recorder's end sequence is over).
        m_window->BurnSettings.TestMode = false;
        m_window->BurnSettings.Eject = true;
        // The write's progress is what is measured: 103 statuses a write, no read-back after it.
        m_window->BurnSettings.Verify = false;
        if (m_options.renderEachStatus)
            m_window->RenderInterval = std::chrono::milliseconds(0);
        else if (m_options.renderIntervalMs > 0)
            m_window->RenderInterval = std::chrono::milliseconds(m_options.renderIntervalMs);
        if (m_options.trialFixedRowHeight)
            m_window->lw_Progress->setItemDelegate(new FixedRowHeightDelegate(m_window->lw_Progress));
        return true;
    }

    void burn(engine::SimEngine& sim, const QString& imagePath, int burns)
    {
        m_window->txt_Image->setText(imagePath);
        m_result.startupMaxRssMiB = peakRssMiB();
        m_probe = std::make_unique<EventProbe>(
            *m_window, static_cast<std::size_t>(burns * m_options.recorders * StatusesPerWrite + 64));
        m_window->Burner().setEvents(m_probe.get());

        Heartbeat heartbeat([this] { return m_probe->handled(); });
        PaintCensus census(m_window->lw_Progress);
        m_app.watchPaints(m_window->lw_Progress->viewport(),
                          [&census](const QPaintEvent& event, std::int64_t ns) { census.seen(event, ns); });
        const double idleCpuRate = idleCpuPerSecond();
        m_result.idleUiCpuPercent = idleCpuRate * 100.0;

        const double writeSeconds = 100.0 / m_options.rate;
        const int timeoutMs = static_cast<int>(30000 + 4000 * writeSeconds);
        std::vector<double> commandMs;
        std::int64_t commandCpuNs = 0;
        Clock::duration commandWall{};
        heartbeat.clearFigures();
        m_app.setCounting(true);
        census.clear();
        const std::pair<double, double> machineStart = machineCpuTicks();
        const Clock::time_point runStart = Clock::now();
        const std::int64_t runCpuStart = uiThreadCpuNs();
        bool allSucceeded = true;
        int done = 0;
        for (; done < burns; ++done) {
            insertBlankDiscs(sim, m_options.recorders);
            sim.clearCallLog(); // the log would grow with every burn and blur the memory figures

            const std::int64_t cpuBefore = uiThreadCpuNs();
            const Clock::time_point before = Clock::now();
            m_window->btn_BurnClick();
            const Clock::time_point after = Clock::now();
            commandCpuNs += uiThreadCpuNs() - cpuBefore;
            commandWall += after - before;
            commandMs.push_back(seconds(after - before) * 1000.0);
            heartbeat.restart();

            if (!waitUntil([this] { return burnEnded(*m_window); }, timeoutMs)) {
                std::fprintf(stderr, "burn %d did not end within %d ms\n", done + 1, timeoutMs);
                allSucceeded = false;
                break;
            }
            // The window says the burn is over; see whether every recorder's end sequence
            // really is, and let it finish before the next burn puts blank discs in.
            if (recordersNotYetReleased(sim, m_options.recorders) > 0) {
                ++m_result.burnsEndedBeforeRelease;
                if (!waitUntil([&] { return recordersNotYetReleased(sim, m_options.recorders) == 0; }, timeoutMs)) {
                    std::fprintf(stderr, "burn %d: the recorders were not all released\n", done + 1);
                    allSucceeded = false;
                    break;
                }
            }
            if (!everyRowSucceeded(*m_window, m_options.recorders)) {
                std::fprintf(stderr, "burn %d: not every recorder was written successfully\n", done + 1);
                allSucceeded = false;
            }
            if (done == 0)
                m_result.rssAfterFirstBurnMiB = currentRssMiB();
        }
        const std::int64_t runCpu = uiThreadCpuNs() - runCpuStart;
        const Clock::duration runWall = Clock::now() - runStart;
        m_app.setCounting(false);
        const std::pair<double, double> machineEnd = machineCpuTicks();
        m_result.machineBusyPercent =
            100.0 * (machineEnd.first - machineStart.first) / std::max(1.0, machineEnd.second - machineStart.second);

        m_result.burns = done;
        m_result.wallSeconds = seconds(runWall);
        m_result.rssAfterLastBurnMiB = currentRssMiB();
        m_result.peakRssMiB = peakRssMiB();
        m_result.recordsMiB = static_cast<double>(m_probe->recordBytes()) / (1024.0 * 1024.0);
        m_result.longestStallMs = heartbeat.longestMs();
        m_result.longestStallCpuMs = heartbeat.longestCpuMs();
        m_result.longestBusyMs = heartbeat.longestBusyMs();
        m_result.longestBusyStatuses = static_cast<double>(heartbeat.longestBusyStatuses());
        m_result.stallsOver16Ms = heartbeat.over16();
        m_result.stallsOver50Ms = heartbeat.over50();
        const Summary command = summarize(commandMs);
        m_result.burnCommandMedianMs = command.p50;
        m_result.burnCommandMaxMs = command.max;

        summarizeEvents(m_probe->timings(), m_result);
        const double busyNs =
            static_cast<double>(runCpu - commandCpuNs) - idleCpuRate * seconds(runWall - commandWall) * 1e9;
        m_result.uiCpuPerEventUs = m_result.events > 0 ? busyNs / m_result.events / 1000.0 : 0;
        const TimingApplication::Totals& loop = m_app.totals();
        const double events = std::max(1.0, m_result.events);
        m_result.channelPerEventUs = static_cast<double>(loop.ns[TimingApplication::Channel]) / events / 1000.0;
        m_result.repaintPerEventUs = static_cast<double>(loop.ns[TimingApplication::Repaint]) / events / 1000.0;
        m_result.timerPerEventUs = static_cast<double>(loop.ns[TimingApplication::Timer]) / events / 1000.0;
        m_result.otherPerEventUs = static_cast<double>(loop.ns[TimingApplication::Other]) / events / 1000.0;
        m_result.repaintsPerSecond = static_cast<double>(loop.count[TimingApplication::Repaint]) / m_result.wallSeconds;
        m_result.repaintMeanUs = static_cast<double>(loop.ns[TimingApplication::Repaint]) /
            std::max<double>(1.0, static_cast<double>(loop.count[TimingApplication::Repaint])) / 1000.0;
        m_app.watchPaints(nullptr, {});
        m_result.listPaintsPerSecond = census.paints() / m_result.wallSeconds;
        m_result.listPaintMeanUs = census.ns() / std::max(1.0, census.paints()) / 1000.0;
        m_result.statusCellsPerListPaint = census.statusCells() / std::max(1.0, census.paints());
        m_result.otherCellsPerListPaint = census.otherCells() / std::max(1.0, census.paints());
        m_result.statusOnlyPaintsPerSecond = census.statusOnlyPaints() / m_result.wallSeconds;
        m_result.statusOnlyPaintMeanUs = census.statusOnlyNs() / std::max(1.0, census.statusOnlyPaints()) / 1000.0;
        m_result.widerPaintsPerSecond = census.widerPaints() / m_result.wallSeconds;
        m_result.widerPaintMeanUs = census.widerNs() / std::max(1.0, census.widerPaints()) / 1000.0;
        m_result.ok =
            allSucceeded && m_result.events == static_cast<double>(done * m_options.recorders * StatusesPerWrite);
    }

    // The window goes first: its destructor detaches the sink and joins every thread that
    // could still raise an event into the probe.
    ~Run()
    {
        delete m_window;
        if (platform::UiChannel* channel = platform::UiChannel::instance())
            channel->drain();
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    // What the UI thread spends per second while nothing is burnt (heartbeat and polling).
    static double idleCpuPerSecond()
    {
        const std::int64_t cpuBefore = uiThreadCpuNs();
        const Clock::time_point before = Clock::now();
        waitUntil([] { return false; }, 1000);
        return static_cast<double>(uiThreadCpuNs() - cpuBefore) / (seconds(Clock::now() - before) * 1e9);
    }

    TimingApplication& m_app;
    const RunOptions& m_options;
    RunResult& m_result;
    Tfrm_Main* m_window = nullptr;
    std::unique_ptr<EventProbe> m_probe; // outlives the window, which hands events to it
};

} // namespace

RunResult runUiEvents(const RunOptions& options, int argc, char** argv)
{
    RunResult result;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and language files of this run stay in folders of its own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QTemporaryDir dataHome; // the record of burns of its thousands of writes, too
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    TimingApplication app(argc, argv);
    platform::UiChannel channel;
    QTemporaryDir executableDir;
    platform::setExecutableDirForTests(executableDir.path());
    int messageBoxes = 0;
    platform::setMessageSink([&](const platform::MessageRecord& box) {
        ++messageBoxes;
        std::fprintf(stderr, "message box: %s\n", qPrintable(box.text));
    });

    const QString imagePath = executableDir.filePath(QStringLiteral("image.iso"));
    QFile image(imagePath);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(ImageBytes)) {
        std::fprintf(stderr, "cannot make the image file %s\n", qPrintable(imagePath));
        return result;
    }
    image.close();

    const double writeSeconds = 100.0 / options.rate;
    const int burns =
        options.burns > 0 ? options.burns : std::max(1, static_cast<int>(std::ceil(options.seconds / writeSeconds)));
    {
        Run run(app, options, result);
        engine::SimEngine* sim = nullptr;
        if (run.start(sim))
            run.burn(*sim, imagePath, burns);
    }
    result.ok = result.ok && messageBoxes == 0;
    platform::setMessageSink({});
    platform::setExecutableDirForTests({});
    return result;
}

} // namespace bench
