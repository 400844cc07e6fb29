// SPDX-License-Identifier: GPL-2.0-or-later
// Eight virtual DVD recorders (tests/vdrive) at DVD 16x writing one image at once through the
// libburn engine, while other processes keep every core busy; then the same eight writes by eight
// cdrskin processes on the same virtual drives, as the peer. Reports the speed each drive reached
// as a share of its set speed, and the buffer underruns the drives saw.
//
//   optical_speed_bench --work DIR [--drives 8] [--speed 22160] [--size-mib 128] [--load CORES]

#include "VirtualDrives.h"
#include "EndWatcher.h"
#include "engine/Engine.h"
#include "engine/libburn/LibburnEngine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Measures how close a set of virtual DVD recorders gets to its set speed while spinning processes
// compete for the cores, first through the engine and then through one cdrskin process per drive.
// main writes the drive configuration and a random image once, and both rounds use the same two
// files. Each round sets the drives up anew, starts all its writes before waiting for them, then
// reads the figures file of each drive. The load spans both rounds and is gone before the results
// are printed.
struct Options {
    QString work;
    int drives = 8;
    int speedKBs = 22160; // DVD 16x
    int sizeMib = 128;
    // hardware_concurrency() may return 0 when the count is unknown; then no spinning process is
    // started.
    int load = int(std::thread::hardware_concurrency());
};

// The defaults stand for a drive that produced no usable figures: no speed and not complete.
struct DriveResult {
    // A fraction, so 1.0 means the drive averaged exactly its set speed; report turns it into a
    // percentage.
    double share = 0; // of the set speed
    unsigned underruns = 0;
    bool complete = false;
};

// Processes that spin on every core until stopped, in a process group of their own. They die
// with the benchmark however it ends: killed with their group on every way out of main, and by
// the kernel when the benchmark itself dies (an abort, a signal), which no code of its runs for.
class Load {
public:
    // Forks the spinning children one by one. The first one sees m_group as 0, so setpgid makes it
    // the leader of a new group; each later child inherits the leader's pid in its copy of m_group
    // and joins that group.
    explicit Load(int count)
    {
        // Taken before the first fork, so a child can tell whether its parent is still this
        // process. The death signal only covers a parent that dies after prctl.
        const pid_t parent = ::getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setpgid(0, m_group);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                // The parent may have died before the line above.
                if (::getppid() != parent)
                    ::_exit(0);
                // volatile makes each addition a real memory access, so the compiler cannot drop
                // the loop.
                volatile unsigned long n = 0;
                for (;;)
                    n = n + 1;
            }
            // A failed fork is skipped, and the load simply runs with fewer processes.
            if (pid < 0)
                continue;
            // Set on both sides: whichever runs first, the group exists before it is killed.
            ::setpgid(pid, m_group == 0 ? pid : m_group);
            // The first child that could be forked gives the group its id; the others leave it
            // unchanged.
            if (m_group == 0)
                m_group = pid;
            m_children.push_back(pid);
        }
    }
    // Kills the whole group with one signal, then reaps each child so that no zombies stay behind.
    // The check for 0 matters: kill with a pid of 0 would hit the benchmark's own process group.
    ~Load()
    {
        if (m_group != 0)
            ::kill(-m_group, SIGKILL);
        for (pid_t pid : m_children)
            ::waitpid(pid, nullptr, 0);
    }
    // A copy would kill and reap the same children a second time.
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    pid_t m_group = 0;
    std::vector<pid_t> m_children;
};

// Writes one section per drive, alternating the disc type: even numbers get dvd-r, odd ones dvd+r.
// An empty path means the file could not be written, and main then stops.
QString writeConfiguration(const Options& o)
{
    QByteArray text;
    for (int i = 0; i < o.drives; ++i)
        text += "[Drive" + QByteArray::number(i) + "]\nDisc=" + (i % 2 ? "dvd+r" : "dvd-r") +
            "\nSpeedKBs=" + QByteArray::number(o.speedKBs) + "\n";
    const QString path = QDir(o.work).filePath(QStringLiteral("drives.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    return path;
}

// Fills the image with random data, one MiB at a time, and returns its path, or an empty one when
// the file cannot be opened.
QString makeImage(const Options& o)
{
    const QString path = QDir(o.work).filePath(QStringLiteral("image.bin"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < o.sizeMib; ++i) {
        // Overwrites the whole uninitialized chunk, 1048576 / 4 = 262144 words, with new values
        // for each MiB.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        f.write(chunk);
    }
    return path;
}

// What drive N's figures file says about its last track.
DriveResult resultOf(const Options& o, int drive)
{
    // A file that cannot be opened yields no lines, so the result keeps a share of 0 and no
    // underruns.
    std::ifstream in(QDir(o.work).filePath(QStringLiteral("sr%1.disc.figures").arg(drive)).toStdString());
    std::map<std::string, double> values;
    std::string line;
    while (std::getline(in, line)) {
        // Lines without an equals sign are ignored, and a key that comes again replaces its
        // earlier value. A value that is not a number makes stod throw, which main reports.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = std::stod(line.substr(eq + 1));
    }
    DriveResult r;
    // Reading a missing key through the map gives 0, so an unfinished track with no finish value
    // cannot give a positive duration.
    const double seconds = values["finish"] - values["first"];
    // A kB is 1000 bytes here. For example, 128 MiB (134217728 bytes) in 6.5 s is about 20.65
    // million bytes a second, which at a set speed of 22160 is a share of about 0.932.
    if (values.count("bytes") && seconds > 0)
        r.share = values["bytes"] / seconds / (o.speedKBs * 1000.0);
    r.underruns = unsigned(values["underruns"]);
    return r;
}

// Both rounds call this first with the same configuration. It only prints the error; runEngine
// turns a failure into an exception, while runCdrskin returns its default results.
bool useFreshDrives(const QString& config)
{
    std::string error;
    if (vdrive::use(config.toStdString(), true, &error))
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// Runs all writes inside one engine. The environment is set before the engine is created, and a
// QUORVEL_RECORDER already set by the caller is kept. Any setup failure throws, which also ends
// the load as the stack unwinds.
std::vector<DriveResult> runEngine(const Options& o, const QString& config, const QString& image)
{
    std::vector<DriveResult> results(std::size_t(o.drives));
    if (!useFreshDrives(config))
        throw std::runtime_error("the virtual recorders could not be set up");
    // The engine's recorder helpers are other processes: the helper built with the virtual
    // recorders finds the same drives through QUORVEL_VDRIVES.
    ::setenv("QUORVEL_VDRIVES", config.toLocal8Bit().constData(), 1);
    ::setenv("QUORVEL_RECORDER", QUORVEL_RECORDER_VIRTUAL, 0);
    engine::LibburnEngineOptions options;
    QString reason;
    auto burner = engine::createLibburnEngine({}, options, &reason);
    if (!burner)
        throw std::runtime_error("engine: " + reason.toStdString());
    EndWatcher watcher;
    burner->setEvents(&watcher);
    burner->ScanDevices(engine::WordFalse);
    // Device i is later matched with the figures of drive i, so a different number of recorders
    // would make the results meaningless.
    if (burner->GetDeviceCount() != o.drives)
        throw std::runtime_error("engine: found " + std::to_string(burner->GetDeviceCount()) + " recorders, not " +
                                 std::to_string(o.drives));
    // Every recorder is reserved before the first write starts, which keeps the reservations out
    // of the time when drives are writing.
    std::vector<std::shared_ptr<engine::IDeviceX>> devices;
    for (int i = 0; i < o.drives; ++i) {
        devices.push_back(burner->GetDevice(std::int16_t(i)));
        devices.back()->ReserveDevice();
    }
    for (int i = 0; i < o.drives; ++i) {
        auto job = burner->CreateDataImage();
        job->put_Finalize(engine::WordTrue);
        job->put_BufferUnderrunProtection(engine::WordTrue);
        // The image ID is how the end of this write is found again below; drive 0 uses ID 1.
        job->put_ImageID(i + 1);
        job->put_WriteMode(5);
        job->WriteImage(image, devices[std::size_t(i)]);
    }
    // Blocks until the watcher has an end for each write, so no drive's figures are read while
    // another is still at work.
    const auto ends = watcher.waitForAll(std::size_t(o.drives));
    // The device handles go before the engine they came from, and both are gone before the figures
    // are read.
    devices.clear();
    burner.reset();
    for (int i = 0; i < o.drives; ++i) {
        results[std::size_t(i)] = resultOf(o, i);
        results[std::size_t(i)].complete = ends.at(i + 1) == engine::WriteStatusCompleted;
    }
    return results;
}

// Starts one cdrskin per drive, each with the virtual drive library preloaded and the
// configuration path in its environment. The changes are made in the child after the fork, so the
// benchmark's own environment is untouched.
std::vector<DriveResult> runCdrskin(const Options& o, const QString& config, const QString& image)
{
    std::vector<DriveResult> results(std::size_t(o.drives));
    if (!useFreshDrives(config))
        return results;
    vdrive::stop();
    std::vector<pid_t> children;
    for (int i = 0; i < o.drives; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("LD_PRELOAD", QUORVEL_VDRIVE_LIBRARY, 1);
            ::setenv("QUORVEL_VDRIVES", config.toLocal8Bit().constData(), 1);
            // These arrays are locals of the child and stay alive until execlp replaces the
            // process, so the pointers passed to it remain valid.
            const QByteArray dev = "dev=/dev/sr" + QByteArray::number(i);
            const QByteArray file = image.toLocal8Bit();
            // Keeps cdrskin's normal output out of the report; its errors still reach stderr.
            std::freopen("/dev/null", "w", stdout);
            ::execlp("cdrskin", "cdrskin", dev.constData(), "-sao", "fs=8m", file.constData(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
    }
    // Waiting in drive order is enough: a child that ends early keeps its exit status until its
    // turn.
    for (int i = 0; i < o.drives; ++i) {
        int status = 0;
        ::waitpid(children[std::size_t(i)], &status, 0);
        results[std::size_t(i)] = resultOf(o, i);
        // Death by a signal, or the 127 from a failed exec, counts as not complete.
        results[std::size_t(i)].complete = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return results;
}

// Prints one line for a round and returns the mean share for the ratio in main. Shares of 0.90 and
// 1.00 print as lowest 90.0% and mean 95.0%, and return 0.95. The list must not be empty, which
// the check for at least one drive ensures.
double report(const char* who, const std::vector<DriveResult>& results)
{
    std::printf("%-10s", who);
    double lowest = 1e9, sum = 0;
    unsigned underruns = 0;
    bool allComplete = true;
    for (const DriveResult& r : results) {
        std::printf(" %6.1f%%", r.share * 100);
        lowest = std::min(lowest, r.share);
        sum += r.share;
        underruns += r.underruns;
        allComplete = allComplete && r.complete;
    }
    std::printf("  | lowest %.1f%%, mean %.1f%%, underruns %u, %s\n", lowest * 100, sum / double(results.size()) * 100,
                underruns, allComplete ? "all complete" : "NOT ALL COMPLETE");
    return sum / double(results.size());
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    // Options are read as key and value pairs; an unknown key is skipped with its value, and a
    // last key without a value is ignored. toInt gives 0 for text that is not a number, which the
    // check below rejects for drives, speed and size.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--work"))
            o.work = value;
        else if (key == QLatin1String("--drives"))
            o.drives = value.toInt();
        else if (key == QLatin1String("--speed"))
            o.speedKBs = value.toInt();
        else if (key == QLatin1String("--size-mib"))
            o.sizeMib = value.toInt();
        else if (key == QLatin1String("--load"))
            o.load = value.toInt();
    }
    if (o.work.isEmpty() || o.drives < 1 || o.drives > 32 || o.speedKBs < 1 || o.sizeMib < 1) {
        std::fprintf(stderr, "usage: %s --work DIR [--drives 8] [--speed 22160] [--size-mib 128] [--load CORES]\n",
                     argv[0]);
        return 2;
    }
    QDir().mkpath(o.work);
    const QString config = writeConfiguration(o);
    const QString image = makeImage(o);
    if (config.isEmpty() || image.isEmpty())
        return 1;
    std::printf("%d drives at %d kB/s, a %d MiB image, %d spinning processes\n", o.drives, o.speedKBs, o.sizeMib,
                o.load);
    std::fflush(stdout); // before the forks
    std::vector<DriveResult> engineResults;
    std::vector<DriveResult> cdrskinResults;
    try {
        // Lives exactly as long as the two rounds, so both face the same competition, and its
        // destructor also runs when a round throws.
        const Load load(o.load);
        engineResults = runEngine(o, config, image);
        cdrskinResults = runCdrskin(o, config, image);
    } catch (const engine::EngineError& e) {
        std::fprintf(stderr, "optical_speed_bench: %s\n", qPrintable(e.text()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "optical_speed_bench: %s\n", e.what());
        return 1;
    }
    const double engineMean = report("engine", engineResults);
    const double cdrskinMean = report("cdrskin", cdrskinResults);
    // Above 1 the engine's drives were faster on average; 0.000 is printed when cdrskin has no
    // share to divide by.
    std::printf("engine / cdrskin mean share: %.3f\n", cdrskinMean > 0 ? engineMean / cdrskinMean : 0.0);
    return 0;
}
