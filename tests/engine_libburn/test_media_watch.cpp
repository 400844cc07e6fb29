// SPDX-License-Identifier: GPL-2.0-or-later
// WatchMedia of the libburn engine on pseudo-recorders (real files in a temporary folder), and the
// plain decisions under the optical watch: which udev events concern a drive, which changes of a
// target count as a new disc, when a drive's status says its disc changed.

#include "CoreTestSupport.h"
#include "WatchRecorder.h"

#include "EngineTestKit.h"
#include "engine/libburn/MediaEvents.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

#include <linux/cdrom.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace engine::lb;
using namespace std::chrono_literals;

namespace {

// Tests the decisions behind a disc watch one by one, then the watch itself end to end. The
// decision tests hand made-up udev events, drive statuses and file stamps to functions that work
// on plain values, so they need no optical drive. The stamp tests compare two looks at one path,
// so the order of the file operations between the looks is what each check is about. The last test
// starts a real engine on two files and waits for its callbacks, counted per device index, which
// arrive some time after each change.
UdevEvent udevEvent(const char* action, const char* subsystem, const char* devnode, dev_t devnum, bool media,
                    bool eject)
{
    UdevEvent e;
    e.action = action;
    e.subsystem = subsystem;
    e.devnode = devnode;
    e.devnum = devnum;
    e.mediaChange = media;
    e.ejectRequest = eject;
    return e;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Truncate empties an existing file in place, so the path keeps the same file. With no bytes
    // to write the result is a file of length zero, and 0 == 0 still reports success. The QFile
    // closes on return, so a stamp taken afterwards sees the finished file.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestMediaWatch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this to fill the rows for the test of the same name. The decision is evaluated
    // while a row is built, so a row carries the answer next to the expected one.
    void udevEventsAreMatchedToTheDrive_data()
    {
        QTest::addColumn<bool>("concerns");
        QTest::addColumn<bool>("matches");
        // The watched drive has both a path and a device number, so the rows below can take away
        // one or the other and check that the remaining one is enough.
        const WatchedNode sr0{"/dev/sr0", makedev(11, 0)};
        const dev_t sr0Number = makedev(11, 0);
        const dev_t sr1Number = makedev(11, 1);
        QTest::newRow("media change") << udevEventConcerns(
                                             udevEvent("change", "block", "/dev/sr0", sr0Number, true, false), sr0)
                                      << true;
        QTest::newRow("eject button") << udevEventConcerns(
                                             udevEvent("change", "block", "/dev/sr0", sr0Number, false, true), sr0)
                                      << true;
        QTest::newRow("by number only") << udevEventConcerns(udevEvent("change", "block", "", sr0Number, true, false),
                                                             sr0)
                                        << true;
        // A device number of 0 stands for unknown here, so the comparison falls to the node's
        // path.
        QTest::newRow("by node only") << udevEventConcerns(udevEvent("change", "block", "/dev/sr0", 0, true, false),
                                                           sr0)
                                      << true;
        // The same gap on the other side: the event has a number, but the watched node has none to
        // compare it with.
        QTest::newRow("unknown number, by node")
            << udevEventConcerns(udevEvent("change", "block", "/dev/sr0", sr0Number, true, false),
                                 WatchedNode{"/dev/sr0", 0})
            << true;
        QTest::newRow("other drive") << udevEventConcerns(
                                            udevEvent("change", "block", "/dev/sr1", sr1Number, true, false), sr0)
                                     << false;
        // The drive matches, yet a change event with neither the media nor the eject flag says
        // nothing about a disc.
        QTest::newRow("no media property")
            << udevEventConcerns(udevEvent("change", "block", "/dev/sr0", sr0Number, false, false), sr0) << false;
        // Node, number and media flag all fit; the action alone rules the event out.
        QTest::newRow("add") << udevEventConcerns(udevEvent("add", "block", "/dev/sr0", sr0Number, true, false), sr0)
                             << false;
        QTest::newRow("not block") << udevEventConcerns(udevEvent("change", "scsi", "/dev/sr0", sr0Number, true, false),
                                                        sr0)
                                   << false;
        // Both numbers are 0 and so compare equal. Two unknown numbers must not count as a match,
        // or an event of sr1 would be taken for one of sr0.
        QTest::newRow("other node, no numbers")
            << udevEventConcerns(udevEvent("change", "block", "/dev/sr1", 0, true, false), WatchedNode{"/dev/sr0", 0})
            << false;
    }
    void udevEventsAreMatchedToTheDrive()
    {
        QFETCH(bool, concerns);
        QFETCH(bool, matches);
        QCOMPARE(concerns, matches);
    }

    void theWatchedNodeIsTheLinksTarget()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("node"));
        QVERIFY(writeFile(target, "x"));
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("link"))));
        const WatchedNode node = resolveNode(dir.filePath(QStringLiteral("link")));
        // The temporary folder may itself lie behind a link, so the expected path is the canonical
        // one, not the one built from the folder's name.
        QCOMPARE(QString::fromLocal8Bit(node.path), QFileInfo(target).canonicalFilePath());
        QCOMPARE(node.devnum, dev_t(0)); // no device
        // A path that leads nowhere is kept as it was given, not turned into an empty one.
        QCOMPARE(resolveNode(QStringLiteral("/no/such/sr9")).path, QByteArray("/no/such/sr9"));
    }

    void aDriveStatusChangeIsAChange()
    {
        const DriveStatus ok{CDS_DISC_OK, false};
        // A disc that simply stays in the drive is no change; the checks below each alter one
        // member of this status.
        QVERIFY(!driveStatusChanged(ok, ok));
        QVERIFY(driveStatusChanged(ok, DriveStatus{CDS_TRAY_OPEN, false}));
        QVERIFY(driveStatusChanged(ok, DriveStatus{CDS_NO_DISC, false}));
        QVERIFY(driveStatusChanged(ok, DriveStatus{CDS_DISC_OK, true})); // swapped between two looks
        QVERIFY(driveStatusChanged(ok, DriveStatus{-ENOENT, false}));    // unplugged
        // A node that cannot be opened reads as its error, not as a disc.
        QCOMPARE(probeDriveStatus("/no/such/sr9").status, -ENOENT);
    }

    void targetChangesThatMakeANewDisc()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("disc"));
        const TargetStamp missing = stampTarget(path);
        QVERIFY(!missing.exists);
        // Nothing touched the folder between these looks. The last check of this test also
        // compares two missing targets, but with a file created and moved away in between.
        QVERIFY(!targetChanged(missing, stampTarget(path)));
        QVERIFY(writeFile(path, ""));
        const TargetStamp empty = stampTarget(path);
        QVERIFY(empty.exists && empty.empty);
        QVERIFY(targetChanged(missing, empty)); // created
        QVERIFY(writeFile(path, "data"));
        const TargetStamp full = stampTarget(path);
        // Size 0 to 4 is the same disc being filled, while 4 back to 0 below is a new blank one.
        // The order of the two stamps therefore matters.
        QVERIFY(!targetChanged(empty, full)); // written: the same disc
        QVERIFY(!targetChanged(full, stampTarget(path)));
        QVERIFY(writeFile(path, ""));
        QVERIFY(targetChanged(full, stampTarget(path))); // emptied
        QVERIFY(QFile::remove(path));
        // The earlier stamp of the empty file serves as the state before: any existing target that
        // is now missing has changed.
        QVERIFY(targetChanged(empty, stampTarget(path))); // deleted
        // Replaced by another file of the same size: another disc.
        QVERIFY(writeFile(path, "data"));
        const TargetStamp first = stampTarget(path);
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other, "data"));
        // The rename puts the new file in place in one step, so the path is never missing, and
        // both files hold 4 bytes. Neither existence nor size can tell them apart. QFile::rename
        // would not do here, as it refuses to replace an existing file.
        QVERIFY(::rename(other.toLocal8Bit().constData(), path.toLocal8Bit().constData()) == 0);
        QVERIFY(targetChanged(first, stampTarget(path)));
        // Written and moved away between two looks (a copy taken at once): missing at both, but
        // a new blank disc all the same.
        QVERIFY(QFile::remove(path));
        const TargetStamp gone = stampTarget(path);
        QTest::qWait(5); // a later change time, however coarse the file system's clock
        QVERIFY(writeFile(path, "copy"));
        QVERIFY(::rename(path.toLocal8Bit().constData(),
                         dir.filePath(QStringLiteral("taken")).toLocal8Bit().constData()) == 0);
        QVERIFY(targetChanged(gone, stampTarget(path)));
    }

    void pseudoRecordersReportNewDiscs()
    {
        QTemporaryDir dir;
        const QString d1 = dir.filePath(QStringLiteral("disc1"));
        const QString d2 = dir.filePath(QStringLiteral("disc2"));
        // The second target starts with content so that it can be emptied later; the first does
        // not exist yet, so that it can be created.
        QVERIFY(writeFile(d2, QByteArray(4096, 'x')));
        QString reason;
        auto e = kit::pseudoEngine({d1, d2}, &reason);
        QVERIFY2(e, qPrintable(reason));
        QCOMPARE(e->GetDeviceCount(), std::int16_t(2));
        // Two devices have the indices 0 and 1, so 2 is the first one out of range.
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, e->WatchMedia({2}, [](std::int16_t) {}));

        WatchRecorder calls;
        auto watch = e->WatchMedia({0, 1}, calls.callback());
        QVERIFY(writeFile(d1, "")); // a new, empty target
        QVERIFY(calls.waitForMoreThan(0, 0, 10s));
        // Creating the file may cause more than one call, so the deletion is measured against the
        // count reached by now, not against 1.
        const int afterCreate = calls.countOf(0);
        QVERIFY(QFile::remove(d1)); // deleted
        QVERIFY(calls.waitForMoreThan(0, afterCreate, 10s));
        QVERIFY(writeFile(d2, "")); // emptied
        QVERIFY(calls.waitForMoreThan(1, 0, 10s));

        // Nothing changes: no calls (and no busy loop behind them).
        const int quiet = calls.count();
        // The absence of a call cannot be waited for, so the test sleeps for a fixed time and then
        // compares the total over both devices.
        std::this_thread::sleep_for(4500ms);
        QCOMPARE(calls.count(), quiet);

        // Gone with the watch.
        watch.reset();
        // The same change was reported while the watch was alive, so silence now shows that
        // resetting the handle ended it.
        QVERIFY(writeFile(d1, ""));
        std::this_thread::sleep_for(4500ms);
        QCOMPARE(calls.count(), quiet);
    }
};

QUORVEL_CORE_TEST_MAIN(TestMediaWatch)
#include "test_media_watch.moc"
