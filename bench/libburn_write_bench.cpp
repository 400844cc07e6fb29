// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one image to several pseudo-recorders at once through the libburn engine, as the
// program does, and reports the time it took. Run by run-libburn-bench.sh.
//
//   libburn_write_bench --image FILE --out DIR [--count 8] [--read-ahead]
//
// --read-ahead feeds the pseudo-recorders through the read-ahead buffer that optical drives get.

#include "EndWatcher.h"
#include "engine/Engine.h"
#include "engine/libburn/LibburnEngine.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <vector>

namespace {

// Converts one rusage time to seconds: 1 s and 500000 µs give 1.5.
double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QString image;
    QString out;
    int count = 8;
    bool readAhead = false;
    // An option that needs a value is taken only when another word follows; otherwise it is
    // skipped like an unknown word and its default stays.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--image") && i + 1 < argc)
            image = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--out") && i + 1 < argc)
            out = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--count") && i + 1 < argc)
            count = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (arg == QLatin1String("--read-ahead"))
            readAhead = true;
    }
    // A count that is not a number was read as 0, so it ends here as well.
    if (image.isEmpty() || out.isEmpty() || count < 1 || count > 8) {
        std::fprintf(stderr, "usage: %s --image FILE --out DIR [--count 1..8] [--read-ahead]\n", argv[0]);
        return 2;
    }
    QDir().mkpath(out);
    QStringList targets;
    for (int i = 1; i <= count; ++i) {
        const QString t = QDir(out).filePath(QStringLiteral("disc%1").arg(i));
        // Removes what an earlier run left under the same name, so that each run starts without
        // the old file.
        QFile::remove(t);
        targets << t;
    }

    // The clock starts before the engine is created and is read after it is destroyed, so the wall
    // time covers opening, scanning and closing as well as the writes.
    const auto start = std::chrono::steady_clock::now();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);

    engine::LibburnEngineOptions options;
    options.scanOpticalDrives = false;
    options.fifoForPseudoRecorders = readAhead;
    QString reason;
    std::unique_ptr<engine::IDVDEngineX> burner = engine::createLibburnEngine(targets, options, &reason);
    if (!burner) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(reason));
        return 1;
    }
    EndWatcher watcher;
    // Set before the scan and the first write, so that no early status is lost and each job's
    // first one can be timed.
    burner->setEvents(&watcher);
    burner->ScanDevices(engine::WordFalse);
    std::vector<std::shared_ptr<engine::IDataImageX>> jobs;
    // Keyed by image ID, which is the loop index plus one, the same key the watcher's maps are
    // read with.
    std::map<int, std::chrono::steady_clock::time_point> asked;
    for (int i = 0; i < count; ++i) {
        auto device = burner->GetDevice(static_cast<std::int16_t>(i));
        auto job = burner->CreateDataImage();
        device->ReserveDevice();
        job->put_TestWrite(engine::WordFalse);
        job->put_Finalize(engine::WordTrue);
        job->put_BufferUnderrunProtection(engine::WordTrue);
        job->put_ImageID(i + 1);
        job->put_WriteMode(5);
        // Taken right before WriteImage, so reserving the device and setting up the job do not
        // count towards the first status.
        asked[i + 1] = std::chrono::steady_clock::now();
        job->WriteImage(image, device);
        jobs.push_back(job);
    }
    // Blocks this thread until the watcher has the ends of all the jobs; the engine and the jobs
    // must stay alive until then.
    const std::map<int, int> ends = watcher.waitForAll(static_cast<std::size_t>(count));
    std::vector<double> startups;
    for (const auto& [id, at] : watcher.firstStatus())
        startups.push_back(std::chrono::duration<double, std::milli>(at - asked[id]).count());
    // Sorted so that the middle element can be printed as the median. With an even count it is the
    // upper of the two middle values: of 8, index 4, the fifth smallest.
    std::sort(startups.begin(), startups.end());
    // The watcher is declared after the engine and would be destroyed before it, so it is detached
    // first. Destroying the engine here also brings its teardown into the measured times.
    burner->setEvents(nullptr);
    burner.reset();

    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int failed = 0;
    for (const auto& [id, status] : ends)
        if (status != engine::WriteStatusCompleted)
            ++failed;
    // User and system times are differences between the two readings, so what the process used
    // before the engine was created is left out.
    std::printf("wall %.3f user %.3f sys %.3f failed %d first-status-ms %.1f\n", wall,
                seconds(after.ru_utime) - seconds(before.ru_utime), seconds(after.ru_stime) - seconds(before.ru_stime),
                failed, startups.empty() ? 0.0 : startups[startups.size() / 2]);
    return failed == 0 ? 0 : 1;
}
