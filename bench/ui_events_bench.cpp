// SPDX-License-Identifier: GPL-2.0-or-later
// What the UI thread pays for the write statuses of a parallel burn: the real main window on the
// simulated engine, every recorder writing with progress events at a fixed rate. Each run is a
// process of its own (forked before any Qt object exists), so its peak memory is its own.
//
//   ui_events_bench [--rates 200,1000] [--slots 8] [--seconds 10 | --burns N] [--runs 5]
//                   [--trial-fixed-row-height] [--render-each-status] [--render-interval MS]

#include "UiEventsRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Runs each scenario, one per event rate, several times and prints every run beside the median.
// For each run main forks a child that does the burns and sends its RunResult back through a pipe
// as raw bytes, which is why the type must be trivially copyable. The parent waits for one child
// before starting the next, so runs never compete with each other. Failed runs are left out of the
// table but make the exit status 1.
static_assert(std::is_trivially_copyable_v<bench::RunResult>, "runs hand their result over a pipe");

// The goals judge the medians across runs and only decide the yes or no in the summary; missing
// one does not change the exit status.
constexpr double GoalPerEventUs = 20;
constexpr double GoalStallMs = 50;
constexpr double GoalAllInUs = 30; // the UI thread's whole cost per status, repaints included

struct Options {
    bench::RunOptions run;
    // Each rate becomes a scenario of its own, so the defaults make 2 x 5 = 10 child processes.
    std::vector<double> rates{200, 1000};
    int runs = 5;
};

// Ends the process, so callers need no return after it. Help that was asked for goes to stdout
// with code 0, a wrong command line to stderr with code 2.
[[noreturn]] void usage(const char* program, int code)
{
    std::fprintf(code == 0 ? stdout : stderr,
                 "usage: %s [--rates R1,R2,...] [--slots N] [--seconds S | --burns B] [--runs K]\n"
                 "          [--trial-fixed-row-height] [--render-each-status] [--render-interval MS]\n"
                 "  --rates    progress events per second per recorder, one scenario each [200,1000]\n"
                 "  --slots    recorders written at once, 1 to 8 [8]\n"
                 "  --seconds  writing time per run; sets the number of burns [10]\n"
                 "  --burns    burns per run instead of --seconds\n"
                 "  --runs     runs per scenario, each in a process of its own [5]\n"
                 "  --trial-fixed-row-height  measure the progress list with a delegate that\n"
                 "             works out the row height once (a trial of a change, made from outside)\n"
                 "  --render-each-status  show every status in its row at once, as the window did\n"
                 "             before it rendered the rows at the screen's rate\n"
                 "  --render-interval  show the rows at most every MS milliseconds (a trial;\n"
                 "             the window's own interval is 33 ms)\n",
                 program);
    std::exit(code);
}

// Accepts only text that is a positive number from start to end; anything else ends in usage.
double number(const char* text, const char* program)
{
    char* end = nullptr;
    // strtod reports a value out of range only through errno and never clears it, so an older
    // error would be mistaken for one of its own.
    errno = 0;
    const double value = std::strtod(text, &end);
    // Written as not greater than 0 so that NaN, which fails every comparison, is refused as well.
    if (errno != 0 || end == text || *end != '\0' || !(value > 0))
        usage(program, 2);
    return value;
}

// Handles the switches without a value first; whatever is left must be followed by one. A repeated
// option replaces its earlier value.
Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            usage(argv[0], 0);
        if (arg == "--trial-fixed-row-height") {
            o.run.trialFixedRowHeight = true;
            continue;
        }
        if (arg == "--render-each-status") {
            o.run.renderEachStatus = true;
            continue;
        }
        // Also catches an unknown last argument, since it has no value either.
        if (i + 1 >= argc)
            usage(argv[0], 2);
        const char* value = argv[++i];
        if (arg == "--rates") {
            // The given list replaces the default rates instead of adding to them.
            o.rates.clear();
            std::string list = value;
            // For "200,1000" the first piece ends at the comma at 3 and the next starts at 4; no
            // comma follows, so it ends at the size, 8, and start becomes 9, which ends the loop.
            // The comparison includes the size so that a trailing comma leaves an empty piece,
            // which number refuses.
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                o.rates.push_back(number(list.substr(start, comma - start).c_str(), argv[0]));
                start = comma + 1;
            }
        } else if (arg == "--slots") {
            o.run.recorders = static_cast<int>(number(value, argv[0]));
            if (o.run.recorders > 8)
                usage(argv[0], 2);
        } else if (arg == "--seconds") {
            o.run.seconds = number(value, argv[0]);
        } else if (arg == "--burns") {
            o.run.burns = static_cast<int>(number(value, argv[0]));
        } else if (arg == "--render-interval") {
            o.run.renderIntervalMs = static_cast<int>(number(value, argv[0]));
        } else if (arg == "--runs") {
            o.runs = static_cast<int>(number(value, argv[0]));
        } else {
            usage(argv[0], 2);
        }
    }
    return o;
}

// Collects exactly size bytes, since one read from a pipe may return fewer. An end of file before
// that means the child stopped without sending a whole result, and gives false.
bool readAll(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        // A signal interrupted the call before any data moved, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The counterpart of readAll: continues after partial writes until the whole result is in the
// pipe.
bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One run in a child process; false when it crashed or could not hand its result back.
bool runForked(const bench::RunOptions& options, char* program, bench::RunResult* result)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // Text still buffered would be copied into the child by the fork and could then be printed
    // twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The child only writes. With its copy of the read end closed, a write fails once the
        // parent is gone instead of blocking on a full pipe.
        close(fds[0]);
        // The child's run gets just the program name, without the benchmark's own options, in a
        // list ended by a null pointer as argv is.
        char* childArgv[] = {program, nullptr};
        const bench::RunResult r = bench::runUiEvents(options, 1, childArgv);
        const bool sent = writeAll(fds[1], &r, sizeof r);
        std::fflush(stderr);
        // Leaves without running exit handlers or static destructors in the forked copy. That also
        // skips the flushing of stdio, hence the fflush above.
        _exit(sent ? 0 : 3);
    }
    // Has to be closed before reading: while the parent itself holds a write end, a crashed child
    // would never show as end of file and readAll would block forever.
    close(fds[1]);
    // Read before waiting for the child. The other way round, a result larger than the pipe's
    // buffer would leave the child blocked in write and the parent in waitpid.
    const bool received = readAll(fds[0], result, sizeof *result);
    close(fds[0]);
    int status = 0;
    // Reaps the child whether or not its result arrived, and tries again when a signal interrupts
    // the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // A complete result is not enough: a child that died from a signal or left with another code
    // also counts as failed.
    return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One line of the table. The value is passed straight to printf with the row's format, so the
// format must take exactly one double; counters are therefore cast in their functions.
struct Row {
    const char* label;
    // The width of 9 matches the column headings, such as "    run 1" and "   median".
    const char* format;
    double (*value)(const bench::RunResult&);
};

// The order here is the order printed. Adding a figure takes only a new entry with a label, a
// format and a function without captures, because the field is a plain function pointer.
const Row Rows[] = {
    {"handler per status, median (us)", "%9.2f", [](const bench::RunResult& r) { return r.handlerUs.p50; }},
    {"handler per status, p99 (us)", "%9.2f", [](const bench::RunResult& r) { return r.handlerUs.p99; }},
    {"handler per status, worst (us)", "%9.1f", [](const bench::RunResult& r) { return r.handlerUs.max; }},
    {"  progress statuses, median (us)", "%9.2f", [](const bench::RunResult& r) { return r.progressHandlerUs.p50; }},
    {"  progress statuses, worst (us)", "%9.1f", [](const bench::RunResult& r) { return r.progressHandlerUs.max; }},
    {"  end statuses, median (us)", "%9.1f", [](const bench::RunResult& r) { return r.endHandlerUs.p50; }},
    {"  end statuses, worst (us)", "%9.1f", [](const bench::RunResult& r) { return r.endHandlerUs.max; }},
    {"handler CPU time, median (us)", "%9.2f", [](const bench::RunResult& r) { return r.handlerCpuUs.p50; }},
    {"handler CPU time, worst (us)", "%9.1f", [](const bench::RunResult& r) { return r.handlerCpuUs.max; }},
    {"UI CPU per status, all in (us)", "%9.2f", [](const bench::RunResult& r) { return r.uiCpuPerEventUs; }},
    {"  channel wake-ups, CPU/status (us)", "%9.2f", [](const bench::RunResult& r) { return r.channelPerEventUs; }},
    {"  repaints, CPU/status (us)", "%9.2f", [](const bench::RunResult& r) { return r.repaintPerEventUs; }},
    {"  timers (rows, clocks), CPU/status (us)", "%9.2f", [](const bench::RunResult& r) { return r.timerPerEventUs; }},
    {"  other events, CPU/status (us)", "%9.2f", [](const bench::RunResult& r) { return r.otherPerEventUs; }},
    {"repaints per second", "%9.0f", [](const bench::RunResult& r) { return r.repaintsPerSecond; }},
    {"repaint, mean CPU (us)", "%9.1f", [](const bench::RunResult& r) { return r.repaintMeanUs; }},
    {"  progress list paints per second", "%9.0f", [](const bench::RunResult& r) { return r.listPaintsPerSecond; }},
    {"  progress list paint, mean CPU (us)", "%9.1f", [](const bench::RunResult& r) { return r.listPaintMeanUs; }},
    {"  Status cells per list paint", "%9.2f", [](const bench::RunResult& r) { return r.statusCellsPerListPaint; }},
    {"  other cells per list paint", "%9.2f", [](const bench::RunResult& r) { return r.otherCellsPerListPaint; }},
    {"  Status cells alone: paints/s", "%9.0f", [](const bench::RunResult& r) { return r.statusOnlyPaintsPerSecond; }},
    {"    mean CPU (us)", "%9.1f", [](const bench::RunResult& r) { return r.statusOnlyPaintMeanUs; }},
    {"  with other cells: paints/s", "%9.1f", [](const bench::RunResult& r) { return r.widerPaintsPerSecond; }},
    {"    mean CPU (us)", "%9.1f", [](const bench::RunResult& r) { return r.widerPaintMeanUs; }},
    {"hand-over, median (us)", "%9.1f", [](const bench::RunResult& r) { return r.handOverUs.p50; }},
    {"hand-over, p99 (us)", "%9.1f", [](const bench::RunResult& r) { return r.handOverUs.p99; }},
    {"hand-over, worst (ms)", "%9.2f", [](const bench::RunResult& r) { return r.handOverUs.max / 1000.0; }},
    {"longest UI stall (ms)", "%9.2f", [](const bench::RunResult& r) { return r.longestStallMs; }},
    {"  UI thread CPU within it (ms)", "%9.2f", [](const bench::RunResult& r) { return r.longestStallCpuMs; }},
    {"longest UI busy stretch, CPU (ms)", "%9.2f", [](const bench::RunResult& r) { return r.longestBusyMs; }},
    {"  statuses handled within it", "%9.0f", [](const bench::RunResult& r) { return r.longestBusyStatuses; }},
    {"stalls over 16 ms", "%9.0f", [](const bench::RunResult& r) { return static_cast<double>(r.stallsOver16Ms); }},
    {"stalls over 50 ms", "%9.0f", [](const bench::RunResult& r) { return static_cast<double>(r.stallsOver50Ms); }},
    {"burns shown ended before release", "%9.0f",
     [](const bench::RunResult& r) { return static_cast<double>(r.burnsEndedBeforeRelease); }},
    {"Burn command, median (ms)", "%9.2f", [](const bench::RunResult& r) { return r.burnCommandMedianMs; }},
    {"Burn command, worst (ms)", "%9.2f", [](const bench::RunResult& r) { return r.burnCommandMaxMs; }},
    {"machine CPU busy, all cores (%)", "%9.0f", [](const bench::RunResult& r) { return r.machineBusyPercent; }},
    {"peak RSS after start-up (MiB)", "%9.1f", [](const bench::RunResult& r) { return r.startupMaxRssMiB; }},
    {"peak RSS (MiB)", "%9.1f", [](const bench::RunResult& r) { return r.peakRssMiB; }},
    {"  of it the benchmark's records (MiB)", "%9.1f", [](const bench::RunResult& r) { return r.recordsMiB; }},
    {"RSS after first burn (MiB)", "%9.1f", [](const bench::RunResult& r) { return r.rssAfterFirstBurnMiB; }},
    {"RSS after last burn (MiB)", "%9.1f", [](const bench::RunResult& r) { return r.rssAfterLastBurnMiB; }},
    {"idle UI thread CPU (%)", "%9.1f", [](const bench::RunResult& r) { return r.idleUiCpuPercent; }},
    {"burns", "%9.0f", [](const bench::RunResult& r) { return static_cast<double>(r.burns); }},
    {"statuses handled", "%9.0f", [](const bench::RunResult& r) { return r.events; }},
    {"statuses per second, all slots", "%9.0f",
     [](const bench::RunResult& r) { return r.wallSeconds > 0 ? r.events / r.wallSeconds : 0; }},
};

// Prints the table for one rate, then checks the goals. It expects at least one result, which main
// ensures, as a median needs a value.
void printScenario(const bench::RunOptions& run, const std::vector<bench::RunResult>& results)
{
    // The value shown as WriteSeconds is the time a hundred events take at this rate: 100 / 200 =
    // 0.5 s, or 0.1 s at 1000 events per second.
    std::printf("\n%d x %g progress events/s (WriteSeconds=%g), %zu run(s)%s\n", run.recorders, run.rate,
                100.0 / run.rate, results.size(),
                run.trialFixedRowHeight ? ", TRIAL: progress rows with a fixed-height delegate" : "");
    // Rendering every status takes precedence in this note, so an interval given along with it is
    // not mentioned.
    if (run.renderEachStatus)
        std::printf("(rows rendered at every status, not at the screen's rate)\n");
    else if (run.renderIntervalMs > 0)
        std::printf("(TRIAL: rows rendered at most every %d ms)\n", run.renderIntervalMs);
    std::printf("%-34s", "");
    for (std::size_t i = 0; i < results.size(); ++i)
        std::printf("    run %zu", i + 1);
    std::printf("   median\n");
    for (const Row& row : Rows) {
        std::printf("%-34s", row.label);
        std::vector<double> values;
        for (const bench::RunResult& r : results) {
            values.push_back(row.value(r));
            std::printf(row.format, values.back());
        }
        // The median is taken row by row, so the figures in this column may come from different
        // runs.
        std::printf(row.format, bench::median(values));
        std::printf("\n");
    }
    // The three figures with a goal are gathered again here, apart from the table, so the summary
    // does not depend on the order or labels of its rows.
    std::vector<double> perEvent;
    std::vector<double> allIn;
    std::vector<double> stall;
    for (const bench::RunResult& r : results) {
        perEvent.push_back(r.handlerUs.p50);
        allIn.push_back(r.uiCpuPerEventUs);
        stall.push_back(r.longestStallMs);
    }
    const double handler = bench::median(perEvent);
    const double longest = bench::median(stall);
    const double all = bench::median(allIn);
    // The first two goals must be stayed under, while the all-in cost may equal its goal: exactly
    // 30 us is a yes.
    std::printf("goal, medians across runs: handler per status %.2f us (under %g us: %s); longest stall %.2f ms "
                "(under %g ms: %s); all in, with repaints, timers and wake-ups, %.1f us per status (at most %g us: "
                "%s)\n",
                handler, GoalPerEventUs, handler < GoalPerEventUs ? "yes" : "no", longest, GoalStallMs,
                longest < GoalStallMs ? "yes" : "no", all, GoalAllInUs, all <= GoalAllInUs ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    bool allOk = true;
    for (const double rate : options.rates) {
        // A fresh copy for each scenario, in which only the rate differs from the command line.
        bench::RunOptions run = options.run;
        run.rate = rate;
        std::vector<bench::RunResult> results;
        for (int i = 0; i < options.runs; ++i) {
            bench::RunResult r;
            // Fails both when the child gave no result and when it gave one that says its burns
            // did not end as expected. r is read only after runForked has filled it.
            if (!runForked(run, argv[0], &r) || !r.ok) {
                std::fprintf(stderr, "%d x %g/s, run %d failed: not every burn ended as written\n", run.recorders, rate,
                             i + 1);
                // Remembered for the exit status, while the remaining runs and rates still go
                // ahead.
                allOk = false;
                continue;
            }
            results.push_back(r);
        }
        // With every run of a rate failed there is nothing to tabulate, and only the messages on
        // stderr remain.
        if (!results.empty())
            printScenario(run, results);
    }
    return allOk ? 0 : 1;
}
