// SPDX-License-Identifier: GPL-2.0-or-later
// The libburn engine's recorder helper processes on pseudo-recorders: a helper that dies or stops
// answering costs only its own write, and no target stays taken between commands.

#include "CoreTestSupport.h"

#include "EngineTestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace engine;
using namespace std::chrono_literals;

namespace {

// What a hook on the engine's thread saw, for the test's thread to check.
struct HookResult {
    // Set by the first matching status, so the action runs at most once however many progress
    // reports follow.
    std::atomic<bool> done{false};
    // Stays -1 until the hook has run, and is not positive if no helper was found.
    std::atomic<pid_t> pid{-1};
};

// Runs `act` once on the helper writing to `target`, at the first progress of write `id`.
void onFirstProgress(kit::RecordingSink& sink, std::int32_t id, const QString& target, HookResult& result,
                     std::function<void(pid_t)> act)
{
    // The result is captured by reference and must outlive the callbacks. The tests declare it
    // before the engine, so the engine is destroyed first. The target and the action are copied.
    sink.setOnStatus([&result, id, target, act](const WriteStatusArgs& args, WordBool&) {
        // The exchange comes last on purpose: statuses of other writes, or of another kind, end
        // the test earlier and do not use up the single shot.
        if (args.lImageID != id || args.status != WriteStatusWriting || result.done.exchange(true))
            return;
        result.pid = kit::helperWritingTo(target);
        // This guard is essential with kill(): a pid of -1 would signal every process the test may
        // signal, and 0 its own process group.
        if (result.pid > 0)
            act(result.pid);
    });
}

bool claimable(const QString& device)
{
    // Without O_CREAT, O_EXCL on a block device asks Linux for an exclusive claim, which fails
    // while another exclusive opener holds it. The claim ends with the close below.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

} // namespace

class TestRecorderProcesses : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of this class, so each test picks target names of its own.
    QTemporaryDir m_dir;
    QString m_iso;
    QString m_long; // an image large enough to be stopped half-way
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_iso = kit::makeIso(m_dir.path(), QStringLiteral("sample.iso"), 2 * 1024 * 1024);
        QVERIFY2(!m_iso.isEmpty(), "xorriso could not make the test image");
        // The file is sparse: it has a length of 1.5 GiB without taking that much room in the
        // temporary folder.
        m_long = kit::makeSparseFile(m_dir.path(), QStringLiteral("long.img"), 1536LL * 1024 * 1024);
    }

    void aHelperThatDiesOrStopsAnsweringCostsOnlyItsOwnWrite_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("text");
        // A killed process is gone and its end can be noticed. A stopped one, in the next row,
        // still exists but does nothing, so only a deadline can tell. A process can catch neither
        // signal.
        QTest::newRow("killed") << int(SIGKILL) << QStringLiteral("The recorder's process ended unexpectedly.");
        QTest::newRow("stops answering") << int(SIGSTOP) << QStringLiteral("The recorder stopped responding.");
    }

    void aHelperThatDiesOrStopsAnsweringCostsOnlyItsOwnWrite()
    {
        QFETCH(int, signal);
        QFETCH(QString, text);
        // The signal's number keeps the two rows apart in the shared folder: SIGKILL, which is 9,
        // gives "9-a", "9-bad" and "9-c".
        const QString tag = QString::number(signal);
        const QStringList targets{path(tag + QStringLiteral("-a")), path(tag + QStringLiteral("-bad")),
                                  path(tag + QStringLiteral("-c"))};
        kit::RecordingSink sink;
        HookResult hook;
        engine::LibburnEngineOptions options;
        // Without real drives the device indices follow the target list, which the test relies on
        // when it pairs GetDevice(1) with targets[1].
        options.scanOpticalDrives = false;
        options.cancelDeadline = 1s;
        QString reason;
        auto burner = engine::createLibburnEngine(targets, options, &reason);
        QVERIFY2(burner, qPrintable(reason));
        burner->ScanDevices(WordFalse);
        burner->setEvents(&sink);
        // Installed before any write starts, or the first progress could pass unseen.
        onFirstProgress(sink, 2, targets[1], hook, [signal](pid_t pid) { ::kill(pid, signal); });
        std::vector<std::shared_ptr<IDataImageX>> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.push_back(burner->CreateDataImage());
        // The write that is to fail goes first, and the other two start only once its helper has
        // been found, so they run beside a dead or stopped helper.
        kit::startWrite(jobs[1], burner->GetDevice(1), m_long, 2);
        QVERIFY(sink.waitForStatus(2, WriteStatusWriting));
        QVERIFY(hook.pid > 0);
        kit::startWrite(jobs[0], burner->GetDevice(0), m_iso, 1);
        kit::startWrite(jobs[2], burner->GetDevice(2), m_iso, 3);
        // The killed row needs no cancel, since the end of the process alone fails the write.
        if (signal == SIGSTOP)
            jobs[1]->CancelWrite(); // a helper that cannot take its cancel is ended at the deadline

        // The stopped row was cancelled, yet it too must end as failed, because the helper never
        // carried the cancel out.
        QCOMPARE(sink.waitForEnd(2), int(WriteStatusFailed));
        QCOMPARE(sink.errorText(2), text);
        // Image IDs count from 1 and targets from 0, so ID 3 belongs to targets[2].
        for (int id : {1, 3}) {
            QCOMPARE(sink.waitForEnd(id), int(WriteStatusCompleted));
            QCOMPARE(kit::readAll(targets[id - 1]), kit::readAll(m_iso));
        }
        // The helper is gone, and the recorder takes the next write.
        QTRY_VERIFY(kit::helperWritingTo(targets[1]) < 0);
        // Removes what the broken write left, so that the comparison below sees the output of the
        // new write alone.
        QFile::remove(targets[1]);
        // The same job and recorder are used again, under a new ID, so that the end of write 2
        // cannot be mistaken for this one's.
        kit::startWrite(jobs[1], burner->GetDevice(1), m_iso, 4);
        QCOMPARE(sink.waitForEnd(4), int(WriteStatusCompleted));
        QCOMPARE(kit::readAll(targets[1]), kit::readAll(m_iso));
    }

    void shutdownEndsWithinTheDeadlineWhenAHelperStopsAnswering()
    {
        const QString target = path(QStringLiteral("shutdown-stopped"));
        kit::RecordingSink sink;
        HookResult hook;
        engine::LibburnEngineOptions options;
        options.scanOpticalDrives = false;
        options.cancelDeadline = 1s;
        auto burner = engine::createLibburnEngine({target}, options, nullptr);
        QVERIFY(burner);
        burner->ScanDevices(WordFalse);
        burner->setEvents(&sink);
        onFirstProgress(sink, 1, target, hook, [](pid_t pid) { ::kill(pid, SIGSTOP); });
        kit::startWrite(burner->CreateDataImage(), burner->GetDevice(0), m_long, 1);
        // Makes sure that shutdown meets a write in progress; nobody cancels it here.
        QVERIFY(sink.waitForStatus(1, WriteStatusWriting));
        burner->shutdown(); // returns once the stopped helper has been ended
        // The zero timeout is the point: the end must have been reported by the time shutdown
        // returned.
        QCOMPARE(sink.waitForEnd(1, 0ms), int(WriteStatusFailed));
        QCOMPARE(sink.errorText(1), QStringLiteral("The recorder stopped responding."));
    }

    void noBlockDeviceStaysTakenBetweenCommands()
    {
        if (::geteuid() != 0)
            QSKIP("loop devices need root");
        const QString backing = kit::makeSparseFile(m_dir.path(), QStringLiteral("between.img"), 8 * 1024 * 1024);
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        // The number is only a free one at this moment, not a reservation. If another process
        // takes it first, attaching the file below fails and the test is skipped.
        const int number = control >= 0 ? ::ioctl(control, LOOP_CTL_GET_FREE) : -1;
        if (control >= 0)
            ::close(control);
        const QString device = QStringLiteral("/dev/loop%1").arg(number);
        const int loop = number >= 0 ? ::open(device.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC) : -1;
        const int file = ::open(backing.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
        if (loop < 0 || ::ioctl(loop, LOOP_SET_FD, file) != 0)
            QSKIP("this machine does not allow loop devices");
        ::close(file);
        // A failed QCOMPARE or QVERIFY returns from the function at once, and without this guard
        // the loop device would stay attached. Declared before the engine, it runs after the
        // engine is gone.
        auto detach = qScopeGuard([loop] {
            ::ioctl(loop, LOOP_CLR_FD, 0);
            ::close(loop);
        });

        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({device});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto handle = burner->GetDevice(0); // kept, as the window keeps its slots' recorders
        QCOMPARE(handle->IsUnitReady(WordTrue), WordTrue);
        QCOMPARE(handle->get_MediaInfo()->get_MediaType(), 3);
        QVERIFY(claimable(device)); // looked at, and let go at once
        QCOMPARE(handle->OpenTray(), WordTrue);
        // The handle is still held here, so it must be the end of the command that frees the
        // device, not the end of the handle.
        QVERIFY(claimable(device));
        kit::startWrite(burner->CreateDataImage(), handle, m_iso, 1);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCompleted));
        QCOMPARE(handle->ReleaseDevice(), WordTrue);
        QVERIFY(claimable(device)); // released as the call returns, not some time later
    }
};

QUORVEL_CORE_TEST_MAIN(TestRecorderProcesses)
#include "test_recorder_processes.moc"
