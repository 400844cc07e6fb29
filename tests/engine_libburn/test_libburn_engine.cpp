// SPDX-License-Identifier: GPL-2.0-or-later
// The libburn engine on file-backed pseudo-recorders in a temporary folder: real ISO images made
// with xorriso, written by libburn exactly as to a disc.

#include "CoreTestSupport.h"

#include "EngineTestKit.h"
#include "burn/DiscCheck.h"
#include "engine/TerminationSignals.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace engine;
using namespace std::chrono_literals;

using burn::DiscVerdict;

namespace {

// The burn's own disc check, on an image of this size.
DiscVerdict verdictFor(IDeviceX& device, qint64 imageBytes)
{
    // The byte count goes over as a double, which is exact for whole numbers up to 2^53 and for
    // the power of two 2^60 used below. Callers that also need the reason behind a refusal call
    // burn::checkDisc themselves and pass a DiscFinding.
    return burn::checkDisc(device, double(imageBytes));
}

} // namespace

// QtTest runs the private slots in the order they are declared, and feeds each slot the rows of
// its _data twin where there is one. Only one engine can exist at a time, so a test's engine must
// be gone before the next test builds its own. The engine reports to the sink from its own thread:
// keep the sink, and all that its hook captures, declared before the engine so that they are
// destroyed after it. Events are told apart by the image ID given to each write.
class TestLibburnEngine : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and deleted with the object. Each test and data row needs target names
    // of its own: a file left by an earlier write would read as a disc that is not empty.
    QTemporaryDir m_dir;
    // Set once in initTestCase and only read after that. A test that shrinks or removes its image
    // makes one of its own.
    QString m_iso; // a small real ISO image
    // Only joins the names; folders below the temporary one must be made with mkpath first.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // QtTest runs this before the other slots and, if it fails, runs none of them, so they may
    // rely on m_iso.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // 3 * 1048576 + 1234 = 3146962 is 1234 past a multiple of 2048, so the whole blocks found
        // below do not simply come from a round number here.
        m_iso = kit::makeIso(m_dir.path(), QStringLiteral("sample.iso"), 3 * 1024 * 1024 + 1234);
        QVERIFY2(!m_iso.isEmpty(), "xorriso could not make the test image");
        // The later comparisons of target and image as equal bytes rest on this: a last block that
        // is not full would be padded on the target.
        QCOMPARE(QFileInfo(m_iso).size() % 2048, 0);
    }

    void listsPseudoRecordersAsBlankWritableDiscs()
    {
        const QString target = path(QStringLiteral("list/disc"));
        // Only the parent folder is made. The target itself must stay missing until the last check
        // of this test.
        QDir().mkpath(path(QStringLiteral("list")));
        QString reason;
        // Four entries, two recorders: the second repeats the first and the third is only spaces.
        // The last goes through ".." but ends at disc2, a different file, so it counts.
        auto burner = kit::pseudoEngine(
            {target, target, QStringLiteral("  "), path(QStringLiteral("list/../list/disc2"))}, &reason);
        QVERIFY2(burner, qPrintable(reason));
        // The same file named twice is one recorder; empty entries are none.
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(2));
        // Devices are counted from 0, tracks from 1.
        auto device = burner->GetDevice(0);
        QCOMPARE(device->get_DeviceName(), QStringLiteral("YOYODYNE WARP DRIVE (%1)").arg(target));
        QCOMPARE(device->get_DeviceIndex(), 0);
        QCOMPARE(burner->GetDevice(1)->get_DeviceIndex(), 1);
        QCOMPARE(device->get_CanWritePrimary(), WordTrue);
        QCOMPARE(device->IsUnitReady(WordTrue), WordTrue);
        QCOMPARE(device->get_MediaInfo()->get_MediaType(), 3);
        QCOMPARE(device->get_MediaInfo()->get_TrackCount(), std::int16_t(1));
        std::shared_ptr<ITrackInfoX> track;
        QCOMPARE(device->GetTrackInfo(1, track), WordTrue);
        QCOMPARE(track->get_IsBlank(), WordTrue);
        QVERIFY(track->get_FreeBlocks() > 1000);
        // One past the last track is an ordinary WordFalse, while one past the last device, index
        // 2 of two, throws.
        QCOMPARE(device->GetTrackInfo(2, track), WordFalse);
        QVERIFY_THROWS_EXCEPTION(EngineError, burner->GetDevice(2));
        // Trays of a pseudo-recorder do nothing and succeed; the recorder stays usable.
        QCOMPARE(device->OpenTray(), WordTrue);
        QCOMPARE(device->CloseTray(), WordTrue);
        QCOMPARE(device->ReleaseDevice(), WordTrue);
        QCOMPARE(device->IsUnitReady(WordTrue), WordTrue);
        QVERIFY(!QFileInfo::exists(target)); // looking writes nothing
    }

    void unusableTargetsReadNotReady()
    {
        // Two ways to be unusable: the first target lies in a folder that does not exist, the
        // second is itself a folder.
        QDir().mkpath(path(QStringLiteral("folder-target")));
        auto burner =
            kit::pseudoEngine({path(QStringLiteral("missing-folder/disc")), path(QStringLiteral("folder-target"))});
        QVERIFY(burner);
        // Neither entry is dropped from the list; only the ready state tells that they cannot be
        // used.
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(2));
        for (std::int16_t i = 0; i < 2; ++i) {
            auto device = burner->GetDevice(i);
            QCOMPARE(device->get_CanWritePrimary(), WordTrue); // listed, so the user sees it
            QCOMPARE(device->IsUnitReady(WordTrue), WordFalse);
        }
    }

    void writesTheImageByteForByte()
    {
        const QString target = path(QStringLiteral("one.disc"));
        struct sigaction before {};
        // With a null second argument sigaction changes nothing and only reads the handler in
        // force. It must be read before the engine exists to be of use in the comparison below.
        sigaction(SIGINT, nullptr, &before);
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        QCOMPARE(verdictFor(*device, QFileInfo(m_iso).size()), DiscVerdict::Fit);
        // The 4 is the image ID, under which the sink files the events of this write.
        kit::startWrite(burner->CreateDataImage(), device, m_iso, 4);
        QCOMPARE(sink.waitForEnd(4), int(WriteStatusCompleted));

        // The image exactly: ISO images are whole 2048-byte blocks, so libburn adds no padding.
        QCOMPARE(kit::readAll(target), kit::readAll(m_iso));
        // Taken after the end status has arrived. That status must be the last event, so nothing
        // may follow it.
        const auto events = sink.events(4);
        QCOMPARE(events.back().args.status, int(WriteStatusCompleted));
        // Starts below 0 so that a first report of 0 percent passes. Equal values in a row are
        // allowed, a step back is not, and only the Writing events are held to this.
        int lastPercent = -1;
        for (const auto& e : events) {
            QVERIFY(!e.isError);
            QVERIFY(e.thread != std::this_thread::get_id()); // from the engine's own thread
            // One thread delivers all events of the write, so a sink sees them one after another.
            QCOMPARE(e.thread, events.front().thread);
            if (e.args.status == WriteStatusWriting) {
                QVERIFY(e.args.nImageProgress >= lastPercent && e.args.nImageProgress <= 100);
                lastPercent = e.args.nImageProgress;
            }
        }
        // Only its presence is checked, not its place among the other events.
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const kit::RecordedEvent& e) { return e.args.status == WriteStatusClosingTrack; }));
        // libburn took no signal over.
        struct sigaction after {};
        // libburn can install signal handlers of its own, which would replace the program's. The
        // same handler address before and after shows that it did not.
        sigaction(SIGINT, nullptr, &after);
        QCOMPARE(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));

        // Written now: one track that is not blank, so the disc check refuses a second burn.
        QCOMPARE(verdictFor(*device, QFileInfo(m_iso).size()), DiscVerdict::NotEmpty);
        // The count is 1 on a blank target too, so only get_IsBlank tells the two states apart.
        QCOMPARE(device->get_MediaInfo()->get_TrackCount(), std::int16_t(1));
        std::shared_ptr<ITrackInfoX> track;
        QCOMPARE(device->GetTrackInfo(1, track), WordTrue);
        QCOMPARE(track->get_IsBlank(), WordFalse);
    }

    // A pseudo-recorder's file cannot stay open for another session and has no drive buffer to
    // run dry: with Finalize and underrun protection off the image is written all the same, and
    // the target then reads as one written track, with no blank one behind it.
    void finalizeAndUnderrunProtectionOffWriteAPseudoRecorderAllTheSame()
    {
        const QString target = path(QStringLiteral("open.disc"));
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        // Set up by hand instead of through kit::startWrite, because Finalize and underrun
        // protection have to be switched off on the job before WriteImage starts it.
        device->ReserveDevice();
        auto job = burner->CreateDataImage();
        job->put_TestWrite(WordFalse);
        job->put_Finalize(WordFalse);
        job->put_BufferUnderrunProtection(WordFalse);
        job->put_ImageID(5);
        job->put_WriteMode(5);
        job->WriteImage(m_iso, device);
        // QVERIFY2 rather than QCOMPARE, so that a failure prints the engine's own error text and
        // not just two numbers.
        QVERIFY2(sink.waitForEnd(5) == WriteStatusCompleted, qPrintable(sink.errorText(5)));
        QCOMPARE(kit::readAll(target), kit::readAll(m_iso));
        QCOMPARE(verdictFor(*device, QFileInfo(m_iso).size()), DiscVerdict::NotEmpty);
        QCOMPARE(device->get_MediaInfo()->get_TrackCount(), std::int16_t(1));
    }

    void onlyAnEmptyTargetIsBlank_data()
    {
        // The value also ends the target's file name, so each row works on a file of its own.
        QTest::addColumn<QString>("content"); // none, empty, text, iso
        QTest::addColumn<bool>("blank");
        // A target that does not exist counts as blank just as an empty one does: the write
        // creates it.
        QTest::newRow("no file yet") << QStringLiteral("none") << true;
        QTest::newRow("empty file") << QStringLiteral("empty") << true;
        QTest::newRow("any data") << QStringLiteral("text") << false;
        QTest::newRow("an ISO image") << QStringLiteral("iso") << false;
    }

    void onlyAnEmptyTargetIsBlank()
    {
        QFETCH(QString, content);
        QFETCH(bool, blank);
        // For the row "none" nothing below creates this file.
        const QString target = path(QStringLiteral("blank-") + content);
        if (content == QLatin1String("iso"))
            QVERIFY(QFile::copy(m_iso, target));
        else if (content != QLatin1String("none")) {
            // Opening for writing already creates an empty file, which is all that the row "empty"
            // needs. The row "text" adds a single byte, the least that makes a target not blank.
            // Leaving the block closes the file, so the byte is on disk before the engine looks.
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (content == QLatin1String("text"))
                f.write("x");
        }
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        auto device = burner->GetDevice(0);
        // The same image size for each row, so the verdict depends on the content alone. In the
        // next check the size is impossible as well, and content still wins: a target with data
        // reads NotEmpty, not NotEnoughSpace.
        QCOMPARE(verdictFor(*device, QFileInfo(m_iso).size()), blank ? DiscVerdict::Fit : DiscVerdict::NotEmpty);
        // No file system holds an exabyte: a blank target has too little room for it.
        QCOMPARE(verdictFor(*device, qint64(1) << 60), blank ? DiscVerdict::NotEnoughSpace : DiscVerdict::NotEmpty);
        // One track in all four rows, blank or written.
        QCOMPARE(device->get_MediaInfo()->get_TrackCount(), std::int16_t(1));
    }

    void threeRecordersAtOnce()
    {
        const QString image = kit::makeIso(m_dir.path(), QStringLiteral("three.iso"), 32 * 1024 * 1024);
        QVERIFY(!image.isEmpty());
        const QStringList targets{path(QStringLiteral("three-a")), path(QStringLiteral("three-b")),
                                  path(QStringLiteral("three-c"))};
        // Side by side, not one after the other: while the first end is being reported, the
        // others write. A helper that started late on a busy machine is given a while; writes
        // that wait for the one before them to end never come.
        std::mutex mutex;
        // Filled on the engine's thread and read on the test's, hence the mutex. Being non-empty
        // also marks that the first end has been handled, so later ends leave it alone.
        std::vector<qint64> sizesAtFirstEnd;
        kit::RecordingSink sink;
        // Runs inside the engine's report of a status and holds that report up until it returns.
        // This is what gives the other two writes time to show data before the first end goes
        // through.
        sink.setOnStatus([&](const WriteStatusArgs& args, WordBool&) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!kit::isEnd(args.status) || !sizesAtFirstEnd.empty())
                return;
            const auto allWrote = [&] {
                return std::all_of(targets.begin(), targets.end(),
                                   [](const QString& t) { return QFileInfo(t).size() > 0; });
            };
            // Looks every 20 ms for at most 10 seconds, and stops as soon as all three targets
            // hold data.
            for (QDeadlineTimer patience(10000); !allWrote() && !patience.hasExpired();)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Taken after a timeout too: a write that never began then shows as size 0 and fails
            // the check on the test's thread.
            for (const QString& t : targets)
                sizesAtFirstEnd.push_back(QFileInfo(t).size());
        });
        auto burner = kit::pseudoEngine(targets);
        QVERIFY(burner);
        burner->setEvents(&sink);
        std::vector<std::shared_ptr<IDataImageX>> jobs;
        // All jobs are made before the first write starts, so the three starts follow each other
        // closely.
        for (int i = 0; i < 3; ++i)
            jobs.push_back(burner->CreateDataImage());
        for (int i = 0; i < 3; ++i)
            kit::startWrite(jobs[std::size_t(i)], burner->GetDevice(std::int16_t(i)), image, i + 1);
        // Image IDs are 1 to 3 for the recorders 0 to 2.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sink.waitForEnd(i + 1), int(WriteStatusCompleted));
        const QByteArray expected = kit::readAll(image);
        for (const QString& t : targets)
            QVERIFY(kit::readAll(t) == expected);
        // The hook may still be about to let go of the mutex; the lock makes its writes to the
        // vector visible here.
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(sizesAtFirstEnd.size(), std::size_t(3));
        for (qint64 size : sizesAtFirstEnd)
            QVERIFY(size > 0);
        // Exactly one end per ID: events must not be mixed up between recorders or reported twice.
        for (int id = 1; id <= 3; ++id) {
            QCOMPARE(sink.endCount(id), 1);
            QVERIFY(sink.events(id).size() >= 2); // its own progress, then its end
        }
    }

    void aTargetThatChangesAfterTheCheckIsNotWritten_data()
    {
        QTest::addColumn<QString>("change");
        // The three rows differ in what an earlier look could have remembered: the same file
        // grown, the same name on another file, or a file where there was none.
        QTest::newRow("an empty file gains content") << QStringLiteral("append");
        QTest::newRow("an empty file is replaced by one with data") << QStringLiteral("replace");
        QTest::newRow("a missing file is created with data") << QStringLiteral("create");
    }

    void aTargetThatChangesAfterTheCheckIsNotWritten()
    {
        QFETCH(QString, change);
        const QString target = path(QStringLiteral("race-") + change);
        // For "create" the target has to be missing when the disc check runs.
        if (change != QLatin1String("create")) {
            QFile empty(target);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        // The check must pass first, or the refusal below would not show that the write looks
        // again for itself.
        QCOMPARE(verdictFor(*device, QFileInfo(m_iso).size()), DiscVerdict::Fit);

        // Another program puts data there between the check and the write.
        const QByteArray theirs = "another program's data";
        // For "replace" the data goes into a neighbour file first, which then takes over the
        // target's name. The target changes in one step and becomes a different file, not the old
        // one with new content.
        QFile other(change == QLatin1String("replace") ? target + QStringLiteral(".new") : target);
        QVERIFY(other.open(change == QLatin1String("append") ? QIODevice::Append : QIODevice::WriteOnly));
        other.write(theirs);
        // Closed before the rename and the write, so that no byte is still waiting in QFile's
        // buffer.
        other.close();
        // The system's rename, because QFile::rename refuses a name that already exists.
        if (change == QLatin1String("replace"))
            QCOMPARE(::rename(other.fileName().toLocal8Bit().constData(), target.toLocal8Bit().constData()), 0);

        kit::startWrite(burner->CreateDataImage(), device, m_iso, 1);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusFailed));
        QVERIFY2(sink.errorText(1).contains(QStringLiteral("not empty")), qPrintable(sink.errorText(1)));
        // A refused write must not truncate the target either: the other program's bytes are all
        // there.
        QCOMPARE(kit::readAll(target), theirs);
    }

    // What cannot be read cannot be shown to be empty: a target of zeros whose reads fail is
    // refused by the disc check and by the write, and is not written.
    void aTargetThatCannotBeReadIsNotWritten()
    {
        const QString target = path(QStringLiteral("unreadable.disc"));
        const QByteArray zeros(1024 * 1024, '\0'); // written out, not a hole: there is something to read
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(zeros) == zeros.size());
        }
        // The recorder helpers the engine starts inherit these.
        const QByteArray preload = qgetenv("LD_PRELOAD");
        // Has to be set before the engine is built, because a process reads LD_PRELOAD only when
        // it starts. A library already preloaded is kept behind ours: "a.so" becomes our library,
        // a colon, then "a.so".
        qputenv("LD_PRELOAD",
                QByteArray(QUORVEL_UNREADABLE_FILE_LIBRARY) + (preload.isEmpty() ? QByteArray() : ":" + preload));
        // The preloaded library hands this value straight to stat, so it must be in the file
        // system's own encoding.
        qputenv("QUORVEL_UNREADABLE_FILE", QFile::encodeName(target));
        // Also runs when a failed check returns early; otherwise the helpers of later tests would
        // load the library too. Declared before the engine, so the variables are put back after
        // the engine is gone. A variable that was not set is removed again rather than left empty.
        const auto restore = qScopeGuard([&] {
            qunsetenv("QUORVEL_UNREADABLE_FILE");
            if (preload.isEmpty())
                qunsetenv("LD_PRELOAD");
            else
                qputenv("LD_PRELOAD", preload);
        });

        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        // The verdict is NotEmpty both for a target with data and for one that cannot be read.
        // Only the finding's kind tells them apart.
        DiscFinding finding;
        QCOMPARE(burn::checkDisc(*device, double(QFileInfo(m_iso).size()), nullptr, &finding), DiscVerdict::NotEmpty);
        QCOMPARE(int(finding.kind), int(DiscFinding::Kind::Unreadable));

        kit::startWrite(burner->CreateDataImage(), device, m_iso, 1);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusFailed));
        QVERIFY2(sink.errorText(1).contains(QStringLiteral("could not be read")), qPrintable(sink.errorText(1)));
        // This read works because the test process itself started before LD_PRELOAD was changed.
        QCOMPARE(kit::readAll(target), zeros);
    }

    void testWriteLeavesTheTargetUnwritten()
    {
        const QString target = path(QStringLiteral("test-write.disc"));
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        kit::startWrite(burner->CreateDataImage(), device, m_iso, 2, /*testWrite*/ true);
        QCOMPARE(sink.waitForEnd(2), int(WriteStatusCompleted));
        // QFileInfo gives size 0 for a missing file as well, so it does not matter whether the
        // test write creates the target.
        QCOMPARE(QFileInfo(target).size(), 0);
        // Still blank, so a real burn may follow a test write.
        QCOMPARE(verdictFor(*device, QFileInfo(m_iso).size()), DiscVerdict::Fit);
    }

    void cancelEndsTheWriteWithCancelled()
    {
        // 1536 MiB is far more than the other images, so the write is still running when the
        // cancel arrives. Being sparse, the image itself takes hardly any disk space.
        const QString image = kit::makeSparseFile(m_dir.path(), QStringLiteral("cancel.img"), 1536LL * 1024 * 1024);
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({path(QStringLiteral("cancel-a")), path(QStringLiteral("cancel-b"))});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        job->CancelWrite(); // no write yet: no effect on the one that follows
        kit::startWrite(job, burner->GetDevice(0), m_iso, 1);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCompleted));
        job->CancelWrite(); // after the end: no second end status
        // Time for a stray second end to arrive before the ends are counted.
        QTest::qWait(200);
        QCOMPARE(sink.endCount(1), 1);

        // Mid-write, from the program's thread.
        auto big = burner->CreateDataImage();
        kit::startWrite(big, burner->GetDevice(1), image, 3);
        // Without this wait the cancel could come before any data is written, which is the
        // separate case further down.
        QVERIFY(sink.waitForStatus(3, WriteStatusWriting));
        big->CancelWrite();
        QCOMPARE(sink.waitForEnd(3), int(WriteStatusCancelled));
        // A cancel is an end of its own kind, not a failure, so it must leave no error text.
        QVERIFY(sink.errorText(3).isEmpty());
        // A target shorter than the image shows that the write was really cut off and not merely
        // called cancelled after running to its end.
        QVERIFY(QFileInfo(path(QStringLiteral("cancel-b"))).size() < QFileInfo(image).size());

        // At once after starting, before the engine thread got to it.
        kit::startWrite(big, burner->GetDevice(1), image, 5);
        big->CancelWrite();
        QCOMPARE(sink.waitForEnd(5), int(WriteStatusCancelled));
        // A refused setting throws at once in the caller; it is not reported through the sink. The
        // Finalize test sets 5 without an exception.
        QVERIFY_THROWS_EXCEPTION(EngineError, big->put_WriteMode(4));
    }

    void readOnlyTargetFailsAndTheOthersGoOn()
    {
        const QString folder = path(QStringLiteral("read-only"));
        QDir().mkpath(folder);
        const QString good = path(QStringLiteral("ro-neighbour"));
        kit::RecordingSink sink;
        // Without write permission on the folder no file can be created in it. The execute bits
        // stay, so the path can still be followed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        {
            // Root may write regardless of permission bits, which would let the first write
            // succeed. It must come before the engine in the block, so that it is in force when
            // the engine's threads start and until the engine is destroyed.
            kit::WithoutPermissionOverride asAUser; // also for the engine's threads started below
            auto burner = kit::pseudoEngine({folder + QStringLiteral("/disc"), good});
            QVERIFY(burner);
            burner->setEvents(&sink);
            auto jobA = burner->CreateDataImage();
            auto jobB = burner->CreateDataImage();
            // The failing write starts first, so that its failure has the chance to disturb its
            // neighbour.
            kit::startWrite(jobA, burner->GetDevice(0), m_iso, 1);
            kit::startWrite(jobB, burner->GetDevice(1), m_iso, 2);
            QCOMPARE(sink.waitForEnd(1), int(WriteStatusFailed));
            QCOMPARE(sink.waitForEnd(2), int(WriteStatusCompleted));
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString text = sink.errorText(1);
        // The message must name the target and carry the system's reason, so the user can tell
        // which recorder failed and why.
        QVERIFY2(text.contains(folder) && text.contains(QStringLiteral("Permission denied")), qPrintable(text));
        QVERIFY(sink.errorText(2).isEmpty());
        // The error came before the end status.
        const auto events = sink.events(1);
        // The size is tested first because size() - 2 on fewer than two events would wrap round to
        // a huge index.
        QVERIFY(events.size() >= 2 && events[events.size() - 2].isError);
        QCOMPARE(kit::readAll(good), kit::readAll(m_iso));
    }

    void faultsOfTheImageAndOfTheTargetEachReachTheirOwnRecorder()
    {
        // All at once: an image removed before the write, an image that shrinks during it, a
        // target whose file system fills up during it, and a healthy write.
        kit::SmallFileSystem small(path(QStringLiteral("small-fs")), 512LL * 1024 * 1024);
        // Mounting needs rights that an ordinary user does not have; the test is then skipped, not
        // failed.
        if (!small.ok())
            QSKIP("mounting a small tmpfs needs root");
        const QString gone = kit::makeSparseFile(m_dir.path(), QStringLiteral("gone.img"), 4 * 1024 * 1024);
        const QString shrinking = kit::makeSparseFile(m_dir.path(), QStringLiteral("shrink.img"), 1536LL * 1024 * 1024);
        // 256 MiB fit easily into the 512 MiB file system, so the write can start and only fillUp
        // makes the space run out.
        const QString filling = kit::makeSparseFile(m_dir.path(), QStringLiteral("filling.img"), 256LL * 1024 * 1024);
        const QString healthy = path(QStringLiteral("faults-healthy"));
        std::atomic<bool> shrunk{false}; // outlives the engine, whose thread calls the hook
        std::atomic<bool> filled{false};
        std::atomic<bool> fillFailed{false};
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({path(QStringLiteral("faults-gone")), path(QStringLiteral("faults-shrink")),
                                         path(QStringLiteral("small-fs/disc")), healthy});
        QVERIFY(burner);
        burner->setEvents(&sink);
        // Removed after the engine is up but before the write starts, so WriteImage meets a path
        // that leads nowhere.
        QVERIFY(QFile::remove(gone));
        // Writing is reported again and again; exchange(true) returns the old value, so each fault
        // is caused once only. For image 2, the file drops from 1536 MiB to 1 MiB while it is
        // being read.
        sink.setOnStatus([&](const WriteStatusArgs& args, WordBool&) {
            if (args.lImageID == 2 && args.status == WriteStatusWriting && !shrunk.exchange(true))
                ::truncate(shrinking.toLocal8Bit().constData(), 1024 * 1024);
            if (args.lImageID == 3 && args.status == WriteStatusWriting && !filled.exchange(true))
                fillFailed = !small.fillUp();
        });
        std::vector<std::shared_ptr<IDataImageX>> jobs;
        for (int i = 0; i < 4; ++i)
            jobs.push_back(burner->CreateDataImage());
        kit::startWrite(jobs[0], burner->GetDevice(0), gone, 1);
        kit::startWrite(jobs[1], burner->GetDevice(1), shrinking, 2);
        kit::startWrite(jobs[2], burner->GetDevice(2), filling, 3);
        kit::startWrite(jobs[3], burner->GetDevice(3), m_iso, 4);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusFailed));
        QCOMPARE(sink.waitForEnd(2), int(WriteStatusFailed));
        QCOMPARE(sink.waitForEnd(3), int(WriteStatusFailed));
        QCOMPARE(sink.waitForEnd(4), int(WriteStatusCompleted));
        // The hook runs on the engine's thread, so it only notes a failed fillUp, and the check is
        // made here. Without it, a file system that was never filled would look like a fault of
        // the engine.
        QVERIFY(!fillFailed);
        const QString goneText = sink.errorText(1);
        const QString shrinkText = sink.errorText(2);
        const QString fullText = sink.errorText(3);
        QVERIFY2(goneText.contains(gone) && goneText.contains(QStringLiteral("No such file")), qPrintable(goneText));
        QVERIFY2(shrinkText.contains(QStringLiteral("became shorter")), qPrintable(shrinkText));
        QVERIFY2(fullText.contains(QStringLiteral("No space left on device")), qPrintable(fullText));
        // A full target must be reported as such, not as an image that ended too early; the next
        // check makes sure of the reverse.
        QVERIFY2(!fullText.contains(QStringLiteral("Premature")), qPrintable(fullText));
        QVERIFY2(!shrinkText.contains(QStringLiteral("space")), qPrintable(shrinkText));
        QCOMPARE(kit::readAll(healthy), kit::readAll(m_iso));
        // What reached the full file system counts, however soon after a look the write failed.
        const qint64 onTarget = QFileInfo(path(QStringLiteral("small-fs/disc"))).size();
        // Compared with >= because bytes may be counted that the full file system did not take,
        // but none that it took may be left out.
        const std::int64_t counted = jobs[2]->get_Result().bytesWritten;
        QVERIFY2(onTarget > 0 && counted >= onTarget,
                 qPrintable(QStringLiteral("%1 bytes counted, %2 on the target").arg(counted).arg(onTarget)));
    }

    void imagesThatCannotBeWrittenEndWithTheirReason_data()
    {
        QTest::addColumn<QString>("kind");
        // A piece of the expected error text, not the whole message.
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << "empty"
                               << "is empty";
        QTest::newRow("a folder") << "folder"
                                  << "is not an image file";
        QTest::newRow("no read permission") << "unreadable"
                                            << "cannot be read";
    }
    void imagesThatCannotBeWrittenEndWithTheirReason()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString image = path(QStringLiteral("bad-image-") + kind);
        // A folder can be opened but holds no image data, so it needs a reason of its own.
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(image));
        } else {
            // Opening for writing creates the file, and for the row "empty" nothing more is done
            // to it.
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("unreadable")) {
                // Root could read the file in spite of its permissions, and the write would not
                // fail for the reason this row is about.
                if (::geteuid() == 0)
                    QSKIP("root reads any file");
                f.write("data");
                // After the write, and without read permission even for the owner, so that the
                // engine's attempt to read is refused.
                f.setPermissions(QFileDevice::WriteOwner);
            }
        }
        const QString target = path(QStringLiteral("bad-image-target-") + kind);
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        kit::startWrite(burner->CreateDataImage(), burner->GetDevice(0), image, 5);
        QCOMPARE(sink.waitForEnd(5), int(WriteStatusFailed));
        const QString text = sink.errorText(5);
        // The text must name the image, since here the fault is not the recorder's.
        QVERIFY2(text.contains(image) && text.contains(reason), qPrintable(text));
        // Holds for a missing target and for an empty one: a bad image must not leave data on the
        // disc.
        QCOMPARE(QFileInfo(target).size(), 0);
    }

    void theReadAheadSourceOfOpticalDrives()
    {
        // Optical drives get the image through a read-ahead buffer; the same path on files.
        const QString image = kit::makeIso(m_dir.path(), QStringLiteral("ahead.iso"), 12 * 1024 * 1024 + 4096);
        const QString shrinking =
            kit::makeSparseFile(m_dir.path(), QStringLiteral("ahead-shrink.img"), 1536LL * 1024 * 1024);
        const QString cancelled =
            kit::makeSparseFile(m_dir.path(), QStringLiteral("ahead-cancel.img"), 1536LL * 1024 * 1024);
        const QStringList targets{path(QStringLiteral("ahead-a")), path(QStringLiteral("ahead-b")),
                                  path(QStringLiteral("ahead-c"))};
        std::atomic<bool> shrunk{false};
        kit::RecordingSink sink;
        // The null pointer stands where other tests pass a string for the start-up reason; the
        // last argument turns the read-ahead on for all three targets.
        auto burner = kit::pseudoEngine(targets, nullptr, /*readAhead*/ true);
        QVERIFY(burner);
        burner->setEvents(&sink);
        // Cuts the image to 3 MiB, once, while its write is under way: the buffer must pass the
        // short read on as an error and not end the data quietly.
        sink.setOnStatus([&](const WriteStatusArgs& args, WordBool&) {
            if (args.lImageID == 2 && args.status == WriteStatusWriting && !shrunk.exchange(true))
                ::truncate(shrinking.toLocal8Bit().constData(), 3 * 1024 * 1024);
        });
        std::vector<std::shared_ptr<IDataImageX>> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.push_back(burner->CreateDataImage());
        // A whole image, a shrinking one and a cancelled one run together, so that a fault or a
        // stop in one read-ahead must not reach the others.
        kit::startWrite(jobs[0], burner->GetDevice(0), image, 1);
        kit::startWrite(jobs[1], burner->GetDevice(1), shrinking, 2);
        kit::startWrite(jobs[2], burner->GetDevice(2), cancelled, 3);
        // Makes sure that the cancel meets a write that is running, and not one still waiting to
        // start.
        QVERIFY(sink.waitForStatus(3, WriteStatusWriting));
        jobs[2]->CancelWrite();
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCompleted));
        QCOMPARE(sink.waitForEnd(2), int(WriteStatusFailed));
        QCOMPARE(sink.waitForEnd(3), int(WriteStatusCancelled));
        QVERIFY(kit::readAll(targets[0]) == kit::readAll(image));
        QVERIFY2(sink.errorText(2).contains(QStringLiteral("became shorter")), qPrintable(sink.errorText(2)));
    }

    void anImageRemovedDuringTheWriteIsStillWrittenWhole()
    {
        const QString image = kit::makeIso(m_dir.path(), QStringLiteral("removed.iso"), 48 * 1024 * 1024);
        // Read now, because the image no longer exists when the write has ended.
        const QByteArray expected = kit::readAll(image);
        const QString target = path(QStringLiteral("removed.disc"));
        std::atomic<bool> removed{false};
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        // Acts on the first status of whatever kind. A removed file stays readable through a
        // descriptor that is already open, so this works only if the engine has the image open by
        // its first report and does not open it again by name.
        sink.setOnStatus([&](const WriteStatusArgs&, WordBool&) {
            if (!removed.exchange(true))
                QFile::remove(image);
        });
        kit::startWrite(burner->CreateDataImage(), burner->GetDevice(0), image, 1);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCompleted));
        // Shows that the hook did run, without which a complete target would prove nothing.
        QVERIFY(removed);
        QVERIFY(kit::readAll(target) == expected);
    }

    void aHandlerSettingCancelStopsItsWrite()
    {
        const QString image = kit::makeSparseFile(m_dir.path(), QStringLiteral("bcancel.img"), 1536LL * 1024 * 1024);
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({path(QStringLiteral("bcancel.disc"))});
        QVERIFY(burner);
        burner->setEvents(&sink);
        // The flag is passed by reference, and setting it is the only request to stop: CancelWrite
        // is not called here. The image is large enough that an ignored flag would end in
        // Completed.
        sink.setOnStatus([](const WriteStatusArgs& args, WordBool& cancel) {
            if (args.status == WriteStatusWriting)
                cancel = WordTrue;
        });
        kit::startWrite(burner->CreateDataImage(), burner->GetDevice(0), image, 6);
        QCOMPARE(sink.waitForEnd(6), int(WriteStatusCancelled));
    }

    void detachingTheSinkAndShuttingDownDuringWrites()
    {
        const QString image = kit::makeSparseFile(m_dir.path(), QStringLiteral("detach.img"), 1536LL * 1024 * 1024);
        const QStringList targets{path(QStringLiteral("detach-a")), path(QStringLiteral("detach-b"))};
        kit::RecordingSink sink;
        sink.setDelay(20ms); // every call takes a while: a detach must wait for the one under way
        auto burner = kit::pseudoEngine(targets);
        QVERIFY(burner);
        burner->setEvents(&sink);
        for (int i = 0; i < 2; ++i)
            kit::startWrite(burner->CreateDataImage(), burner->GetDevice(std::int16_t(i)), image, i + 1);
        // At least one write must be reporting, or the detach would have no call to wait for.
        QVERIFY(sink.waitForStatus(1, WriteStatusWriting));
        burner->setEvents(nullptr);
        // Counted only after setEvents has returned, since a call under way during the detach may
        // still add its event.
        const std::size_t seen = sink.all().size();
        // 300 ms is fifteen times the sink's delay of 20 ms, long enough for reports that had not
        // stopped to show up.
        QTest::qWait(300);
        QCOMPARE(sink.all().size(), seen); // nothing after the detach returned

        // Shut down with a sink again: every write ends and reports it before shutdown returns.
        kit::RecordingSink second;
        // The two writes went on without a sink, so their ends are still to come and reach this
        // one.
        burner->setEvents(&second);
        burner->shutdown();
        for (int id = 1; id <= 2; ++id) {
            // A wait of 0 ms only looks: the end must already be recorded when shutdown returns.
            const int end = second.waitForEnd(id, 0ms);
            // Completed is accepted too, because a fast machine may finish a write before the
            // shutdown stops it.
            QVERIFY2(end == WriteStatusCancelled || end == WriteStatusCompleted, qPrintable(QString::number(end)));
        }
        // Later writes are refused, with a reason.
        auto late = burner->CreateDataImage();
        // The refusal comes through the sink as an error and a Failed end, like other write
        // failures, not as an exception. The device can still be fetched after the shutdown.
        kit::startWrite(late, burner->GetDevice(0), m_iso, 7);
        QCOMPARE(second.waitForEnd(7), int(WriteStatusFailed));
        QVERIFY(!second.errorText(7).isEmpty());
        // The second sink is declared after the engine and would be destroyed before it, so the
        // engine has to go by hand first.
        burner.reset(); // joins the engine thread; nothing may still call the sinks
    }

    void scanningWaitsForTheWritesToEnd()
    {
        const QString image = kit::makeSparseFile(m_dir.path(), QStringLiteral("scan.img"), 1536LL * 1024 * 1024);
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({path(QStringLiteral("scan.disc"))});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        kit::startWrite(job, burner->GetDevice(0), image, 1);
        // The scan is turned down at once instead of blocking the caller, and the list of devices
        // stays as it was.
        QCOMPARE(burner->ScanDevices(WordTrue), WordFalse);
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(1));
        QVERIFY_THROWS_EXCEPTION(EngineError, job->WriteImage(image, burner->GetDevice(0))); // one write per job
        // The refused second WriteImage must not have harmed the first: its write can still be
        // cancelled and ends once under its own ID.
        job->CancelWrite();
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCancelled));
        QCOMPARE(burner->ScanDevices(WordTrue), WordTrue);
    }

    void aSecondEngineCannotStart()
    {
        // An engine without any recorder is still an engine, and takes the one place there is.
        auto first = kit::pseudoEngine({});
        QVERIFY(first);
        QString reason;
        // The failure shows as a null pointer with a reason, not as an exception.
        QVERIFY(!kit::pseudoEngine({}, &reason));
        QVERIFY(!reason.isEmpty());
        // Destroying the engine frees the place at once, so the next one starts without a wait.
        first.reset();
        QVERIFY(kit::pseudoEngine({}));
    }

    void aTerminationSignalCancelsTheWrites()
    {
        const QString image = kit::makeSparseFile(m_dir.path(), QStringLiteral("signal.img"), 1536LL * 1024 * 1024);
        struct sigaction before {};
        // Read before the handling below is installed, for comparison once it is gone.
        sigaction(SIGTERM, nullptr, &before);
        kit::RecordingSink sink;
        std::mutex mutex;
        std::condition_variable stopped;
        // This and endWhenStopped are set in the callback and read here, both under the mutex. 0
        // means not called yet.
        int stoppedBy = 0;
        int endWhenStopped = -1;
        // What a burn that ends with the cancelled write can know of the signal.
        std::atomic<int> signalKnownAtEnd{-1};
        // Asks at the moment the end is reported: whoever reacts to the cancelled write must
        // already be able to learn that a signal caused it.
        sink.setOnStatus([&](const engine::WriteStatusArgs& args, engine::WordBool&) {
            if (kit::isEnd(args.status))
                signalKnownAtEnd = engine::firstTerminationSignal();
        });
        {
            // Built before the engine and so destroyed after it: the signal stays handled for as
            // long as a write can be running.
            TerminationSignalHandling handling([&](int signal) {
                std::lock_guard<std::mutex> lock(mutex);
                stoppedBy = signal;
                // A look without waiting. If the write had not yet reported its end, the value
                // would differ from Cancelled and the check below would fail.
                endWhenStopped = sink.waitForEnd(1, 0ms);
                stopped.notify_all();
            });
            auto burner = kit::pseudoEngine({path(QStringLiteral("signal.disc"))});
            QVERIFY(burner);
            burner->setEvents(&sink);
            kit::startWrite(burner->CreateDataImage(), burner->GetDevice(0), image, 1);
            // The signal must arrive during a write, or there would be nothing to cancel.
            QVERIFY(sink.waitForStatus(1, WriteStatusWriting));
            ::raise(SIGTERM);
            std::unique_lock<std::mutex> lock(mutex);
            // Waiting releases the mutex so that the callback can take it. The condition is also
            // tested before the first wait, so a callback that was quicker than this thread is not
            // missed.
            QVERIFY(stopped.wait_for(lock, 60s, [&] { return stoppedBy != 0; }));
            QCOMPARE(stoppedBy, SIGTERM);
            // The write had ended, and said so, before the program was told to go.
            QCOMPARE(endWhenStopped, int(WriteStatusCancelled));
            QCOMPARE(signalKnownAtEnd.load(), SIGTERM);
        }
        struct sigaction after {};
        // Read outside the block, when the handling is destroyed and the earlier handler must be
        // back in force.
        sigaction(SIGTERM, nullptr, &after);
        QCOMPARE(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));
    }
};

QUORVEL_CORE_TEST_MAIN(TestLibburnEngine)
#include "test_libburn_engine.moc"
