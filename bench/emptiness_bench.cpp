// SPDX-License-Identifier: GPL-2.0-or-later
// What the check that a target is empty costs, measured as the program runs it:
//
// - a 25 GB BD-RE of zeros in a virtual recorder (tests/vdrive) reading at BD 2x: a look at it
//   through the libburn engine and its recorder helper (IsUnitReady, then the media and track
//   information), beside the same look on the same disc without a read limit and on an
//   unformatted BD-RE, which is not read at all; and how many bytes the check has the drive read,
//   worked out from its constants and again from the paced look's extra time;
// - a 4.7 GB pseudo-recorder file of real zeros, and one as large but sparse: engine::
//   checkFileTarget alone and a whole look through the engine, beside `blkid -p` and
//   `wipefs --no-act` on the same file and `cmp -n SIZE FILE /dev/zero` (which reads it all), each
//   with the page cache dropped before every run (cold) and then warm.
//
// Medians of the runs (min and max beside them), whole recorder helper and peer processes
// included. Dropping the page cache needs root; without it only the warm runs are made.
//
//   emptiness_bench [--work DIR] [--runs 5] [--file-bytes 4700372992] [--read-speed 8990]
//                   [--only disc|file] [--no-cold] [--recorder PATH] [--virtual-recorder PATH]
//
// The recorder helpers are the build's own unless named (copies of them, say, that a rebuild
// meanwhile cannot replace halfway through the runs).

#include "VirtualDrives.h"
#include "Stats.h"
#include "engine/Engine.h"
#include "engine/SignatureProbe.h"
#include "engine/TargetContent.h"
#include "engine/libburn/LibburnEngine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    QString work = QDir::tempPath();
    int runs = 5;
    std::int64_t fileBytes = 2295104LL * 2048; // a single-layer DVD+R
    int readSpeedKBs = 8990;                   // BD 2x
    QString only;
    bool cold = true;
    QByteArray recorder = QUORVEL_RECORDER_PROGRAM;
    QByteArray virtualRecorder = QUORVEL_RECORDER_VIRTUAL;
};

// A BD-25's user capacity, in 2048-byte blocks.
constexpr std::int64_t kBd25Blocks = 12219392;

struct Sample {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of this process and the children it waited for
    bool ok = false; // the measured thing gave the answer an empty target must get
};

double cpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        ::getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

Sample measure(const std::function<bool()>& run)
{
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    Sample s;
    s.ok = run();
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.cpu = cpuSeconds() - cpuBefore;
    return s;
}

bool dropPageCache()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    const bool dropped = fd >= 0 && ::write(fd, "3", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return dropped;
}

// A whole program run, its output thrown away; its exit status, or -1.
int runProgram(const QStringList& command)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : command)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// What the program does when it looks at a recorder: is it ready, what does it hold, which
// tracks. True when the look found one blank track and nothing on it.
bool lookFindsItBlank(engine::IDVDEngineX& burner, int device)
{
    auto handle = burner.GetDevice(std::int16_t(device));
    if (!engine::fromWordBool(handle->IsUnitReady(engine::WordTrue)) || handle->get_MediaInfo()->get_MediaType() == 0)
        return false;
    std::shared_ptr<engine::ITrackInfoX> track;
    return engine::fromWordBool(handle->GetTrackInfo(1, track)) && engine::fromWordBool(track->get_IsBlank()) &&
        handle->get_Finding().kind == engine::DiscFinding::Kind::None;
}

struct Case {
    const char* name;
    std::function<bool()> run;
    std::vector<Sample> samples;
};

// Every case once per run, in turn, so that the peers share the machine's moods.
void runInTurn(std::vector<Case>& cases, int runs, bool cold)
{
    for (int r = 0; r < runs; ++r)
        for (Case& c : cases) {
            if (cold)
                dropPageCache();
            c.samples.push_back(measure(c.run));
        }
}

void printCases(const char* title, const std::vector<Case>& cases)
{
    std::printf("\n%s\n%-44s %26s %10s\n", title, "", "wall: median [min - max]", "CPU median");
    for (const Case& c : cases) {
        std::vector<double> wall, cpu;
        bool ok = true;
        for (const Sample& s : c.samples) {
            wall.push_back(s.wall);
            cpu.push_back(s.cpu);
            ok = ok && s.ok;
        }
        std::printf("%-44s %9.3f s [%.3f - %.3f] %8.3f s%s\n", c.name, bench::median(wall),
                    *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
                    bench::median(cpu), ok ? "" : "  WRONG ANSWER");
    }
    std::fflush(stdout);
}

double medianWall(const Case& c)
{
    std::vector<double> wall;
    for (const Sample& s : c.samples)
        wall.push_back(s.wall);
    return bench::median(wall);
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

bool makeSparse(const QString& path, std::int64_t bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(bytes);
}

// Real zero bytes, every block allocated, on the disk before the runs start.
bool makeZeros(const QString& path, std::int64_t bytes)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> zeros(8 << 20, 0);
    bool ok = true;
    for (std::int64_t at = 0; ok && at < bytes;) {
        const auto n =
            ::write(fd, zeros.data(), std::size_t(std::min<std::int64_t>(bytes - at, std::int64_t(zeros.size()))));
        ok = n > 0;
        at += n;
    }
    ok = ok && ::fsync(fd) == 0;
    struct stat st {};
    ok = ok && ::fstat(fd, &st) == 0 && std::int64_t(st.st_blocks) * 512 >= bytes;
    ::close(fd);
    return ok;
}

// The bytes checkDiscTarget has the drive read on a disc of `size` bytes that is empty.
std::int64_t discBytesChecked(std::int64_t size)
{
    const std::int64_t head = std::min(engine::kProbeHeadBytes, size);
    const std::int64_t tailStart = std::max(head, (size - engine::kProbeTailBytes) / 2048 * 2048);
    return engine::kDiscZeroHeadBytes + head + (size - tailStart);
}

bool benchDisc(const Options& o, const QString& folder)
{
    const QByteArray capacity = "\nCapacity=" + QByteArray::number(kBd25Blocks);
    const QByteArray config = "[Drive0]\nDisc=bd-re" + capacity +
        "\nReadSpeedKBs=" + QByteArray::number(o.readSpeedKBs) + "\n[Drive1]\nDisc=bd-re" + capacity +
        "\n[Drive2]\nDisc=bd-re\nFormatted=0" + capacity + "\n";
    const QString configPath = folder + QStringLiteral("/drives.ini");
    const std::int64_t size = kBd25Blocks * 2048;
    // The backing files are the discs' zeros, taking no room.
    if (!writeFile(configPath, config) || !makeSparse(folder + QStringLiteral("/sr0.disc"), size) ||
        !makeSparse(folder + QStringLiteral("/sr1.disc"), size))
        return false;
    std::string error;
    if (!vdrive::use(configPath.toStdString(), true, &error)) {
        std::fprintf(stderr, "virtual recorders: %s\n", error.c_str());
        return false;
    }
    // The recorder helpers are other processes: they find the same drives through this.
    qputenv("QUORVEL_VDRIVES", configPath.toLocal8Bit());
    qputenv("QUORVEL_RECORDER", o.virtualRecorder);
    engine::LibburnEngineOptions options;
    options.scanOpticalDrives = true;
    QString reason;
    auto burner = engine::createLibburnEngine({}, options, &reason);
    if (burner)
        burner->ScanDevices(engine::WordFalse);
    if (!burner || burner->GetDeviceCount() != 3) {
        std::fprintf(stderr, "engine: %s\n", burner ? "not three recorders" : qPrintable(reason));
        return false;
    }
    const QByteArray paced = "look, BD-RE 25 GB, BD 2x (" + QByteArray::number(o.readSpeedKBs) + " kB/s)";
    std::vector<Case> cases{
        {paced.constData(), [&] { return lookFindsItBlank(*burner, 0); }, {}},
        {"look, BD-RE 25 GB, no read limit", [&] { return lookFindsItBlank(*burner, 1); }, {}},
        {"look, BD-RE unformatted (nothing read)", [&] { return lookFindsItBlank(*burner, 2); }, {}},
    };
    runInTurn(cases, 1, false); // the helper's program and libraries in the page cache
    for (Case& c : cases)
        c.samples.clear();
    runInTurn(cases, o.runs, false);
    burner.reset();
    vdrive::stop();
    qunsetenv("QUORVEL_VDRIVES");

    printCases("Virtual BD-RE, 25 GB of zeros (a sparse backing file)", cases);
    const std::int64_t asked = discBytesChecked(size);
    const double implied = (medianWall(cases[0]) - medianWall(cases[1])) * o.readSpeedKBs * 1000.0;
    std::printf("bytes the check asks the drive for: %lld (%.2f MiB, %.4f %% of the disc's %lld)\n",
                static_cast<long long>(asked), double(asked) / 1048576, 100.0 * double(asked) / double(size),
                static_cast<long long>(size));
    std::printf("bytes implied by the paced look's extra time: %.0f (%.2f MiB)\n", implied, implied / 1048576);
    return true;
}

std::vector<Case> fileCases(const QString& path, std::int64_t bytes, engine::IDVDEngineX& burner, bool withCmp)
{
    const QByteArray name = path.toLocal8Bit();
    std::vector<Case> cases{
        {"engine::checkFileTarget",
         [name] {
             const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
             const bool empty = fd >= 0 && engine::checkFileTarget(fd).empty();
             if (fd >= 0)
                 ::close(fd);
             return empty;
         },
         {}},
        {"look through the engine (pseudo-recorder)", [&burner] { return lookFindsItBlank(burner, 0); }, {}},
        // blkid's status 2: nothing found.
        {"blkid -p",
         [path] {
             return runProgram({QStringLiteral("blkid"), QStringLiteral("-p"), path}) == 2;
         },
         {}},
        {"wipefs --no-act",
         [path] {
             return runProgram({QStringLiteral("wipefs"), QStringLiteral("--no-act"), path}) == 0;
         },
         {}},
    };
    if (withCmp)
        cases.push_back({"cmp -n SIZE FILE /dev/zero",
                         [path, bytes] {
                             return runProgram({QStringLiteral("cmp"), QStringLiteral("-n"), QString::number(bytes),
                                                path, QStringLiteral("/dev/zero")}) == 0;
                         },
                         {}});
    return cases;
}

bool benchFile(const Options& o, const QString& folder, bool sparse)
{
    const QString path = folder + (sparse ? QStringLiteral("/sparse.img") : QStringLiteral("/zeros.img"));
    const auto start = std::chrono::steady_clock::now();
    if (!(sparse ? makeSparse(path, o.fileBytes) : makeZeros(path, o.fileBytes))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
        return false;
    }
    if (!sparse)
        std::printf("\n(%lld bytes of zeros written in %.1f s)\n", static_cast<long long>(o.fileBytes),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    qputenv("QUORVEL_RECORDER", o.recorder);
    engine::LibburnEngineOptions options;
    options.scanOpticalDrives = false;
    QString reason;
    auto burner = engine::createLibburnEngine({path}, options, &reason);
    if (burner)
        burner->ScanDevices(engine::WordFalse);
    if (!burner || burner->GetDeviceCount() != 1) {
        std::fprintf(stderr, "engine: %s\n", burner ? "not one recorder" : qPrintable(reason));
        return false;
    }
    const QByteArray what = "Pseudo-recorder, " + QByteArray::number(double(o.fileBytes) / 1e9, 'f', 2) + " GB " +
        (sparse ? "sparse file (no data extents)" : "file of real zeros");
    const QByteArray coldTitle = what + ", cold: page cache dropped before every run";
    const QByteArray warmTitle = what + ", warm: in the page cache";
    std::vector<Case> cold = fileCases(path, o.fileBytes, *burner, !sparse);
    if (o.cold) {
        runInTurn(cold, o.runs, true);
        printCases(coldTitle.constData(), cold);
    }
    std::vector<Case> warm = fileCases(path, o.fileBytes, *burner, !sparse);
    runInTurn(warm, 1, false); // into the page cache
    for (Case& c : warm)
        c.samples.clear();
    runInTurn(warm, o.runs, false);
    printCases(warmTitle.constData(), warm);
    burner.reset();
    QFile::remove(path);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray key = argv[i];
        const QString value = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        if (key == "--no-cold") {
            o.cold = false;
            continue;
        }
        if (value.isEmpty() || !key.startsWith("--")) {
            std::fprintf(stderr,
                         "usage: %s [--work DIR] [--runs 5] [--file-bytes 4700372992] [--read-speed 8990] "
                         "[--only disc|file] [--no-cold] [--recorder PATH] [--virtual-recorder PATH]\n",
                         argv[0]);
            return 2;
        }
        ++i;
        if (key == "--work")
            o.work = value;
        else if (key == "--runs")
            o.runs = std::max(1, value.toInt());
        else if (key == "--file-bytes")
            o.fileBytes = value.toLongLong() / 2048 * 2048;
        else if (key == "--read-speed")
            o.readSpeedKBs = std::max(1, value.toInt());
        else if (key == "--only")
            o.only = value;
        else if (key == "--recorder")
            o.recorder = value.toLocal8Bit();
        else if (key == "--virtual-recorder")
            o.virtualRecorder = value.toLocal8Bit();
    }
    if (o.cold && !dropPageCache()) {
        std::fprintf(stderr, "the page cache cannot be dropped (not root?): warm runs only\n");
        o.cold = false;
    }
    QTemporaryDir folder(QDir(o.work).filePath(QStringLiteral("emptiness-XXXXXX")));
    if (!folder.isValid())
        return 1;
    std::printf("%d runs each; files in %s\n", o.runs, qPrintable(folder.path()));
    std::fflush(stdout); // before the forks
    bool ok = true;
    if (o.only.isEmpty() || o.only == QLatin1String("disc"))
        ok = benchDisc(o, folder.path()) && ok;
    if (o.only.isEmpty() || o.only == QLatin1String("file"))
        ok = benchFile(o, folder.path(), false) && benchFile(o, folder.path(), true) && ok;
    return ok ? 0 : 1;
}
