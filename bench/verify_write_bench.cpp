// SPDX-License-Identifier: GPL-2.0-or-later
// Writes one image to several pseudo-recorders at once through the libburn engine, optionally
// reading each back (verify) and computing the image's SHA-256 in one job, as the program's burn
// does; reports the time it took. Run by run-verify-bench.sh.
//
//   verify_write_bench --image FILE --out DIR [--count 8] [--verify] [--digest]
//
// --digest asks the first job for the image's digest (the burn asks one job per burn) and
// prints it ("image-sha256 HEX"), so that the script can hold it against sha256sum.

#include "EndWatcher.h"
#include "engine/Engine.h"
#include "engine/libburn/LibburnEngine.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QString image;
    QString out;
    int count = 8;
    bool verify = false;
    bool digest = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--image") && i + 1 < argc)
            image = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--out") && i + 1 < argc)
            out = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--count") && i + 1 < argc)
            count = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (arg == QLatin1String("--verify"))
            verify = true;
        else if (arg == QLatin1String("--digest"))
            digest = true;
    }
    if (image.isEmpty() || out.isEmpty() || count < 1 || count > 8) {
        std::fprintf(stderr, "usage: %s --image FILE --out DIR [--count 1..8] [--verify] [--digest]\n", argv[0]);
        return 2;
    }
    QDir().mkpath(out);
    QStringList targets;
    for (int i = 1; i <= count; ++i) {
        const QString t = QDir(out).filePath(QStringLiteral("disc%1").arg(i));
        QFile::remove(t);
        targets << t;
    }

    const auto start = std::chrono::steady_clock::now();
    engine::LibburnEngineOptions options;
    options.scanOpticalDrives = false;
    QString reason;
    std::unique_ptr<engine::IDVDEngineX> burner = engine::createLibburnEngine(targets, options, &reason);
    if (!burner) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(reason));
        return 1;
    }
    EndWatcher watcher;
    burner->setEvents(&watcher);
    burner->ScanDevices(engine::WordFalse);
    std::vector<std::shared_ptr<engine::IDataImageX>> jobs;
    for (int i = 0; i < count; ++i) {
        auto device = burner->GetDevice(static_cast<std::int16_t>(i));
        auto job = burner->CreateDataImage();
        device->ReserveDevice();
        job->put_TestWrite(engine::WordFalse);
        job->put_Finalize(engine::WordTrue);
        job->put_BufferUnderrunProtection(engine::WordTrue);
        job->put_ImageID(i + 1);
        job->put_WriteMode(5);
        job->put_Verify(engine::toWordBool(verify));
        job->put_ComputeImageDigest(engine::toWordBool(digest && i == 0));
        job->WriteImage(image, device);
        jobs.push_back(job);
    }
    const std::map<int, int> ends = watcher.waitForAll(static_cast<std::size_t>(count));
    int failed = 0;
    for (const auto& [id, status] : ends)
        if (status != engine::WriteStatusCompleted)
            ++failed;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const engine::WriteResult r = jobs[i]->get_Result();
        if (verify && r.verify != engine::WriteResult::Verify::Passed)
            ++failed;
        if (i == 0 && digest)
            std::printf("image-sha256 %s\n", qPrintable(r.imageSha256));
    }
    burner->setEvents(nullptr);
    burner.reset();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("wall %.3f failed %d\n", wall, failed);
    return failed == 0 ? 0 : 1;
}
