// SPDX-License-Identifier: GPL-2.0-or-later
// Verify-after-write and the image digest of the libburn engine, on file-backed pseudo-recorders:
// the helper reads the target back through the descriptor it wrote through and compares it with
// the image; the digest comes from the bytes the write read. A target is changed after its write
// and before its verify through the helper's test seam (RecorderProtocol.h), without a race.

#include "CoreTestSupport.h"

#include "EngineTestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace engine;
using namespace std::chrono_literals;

namespace {

using testsupport::sha256sum;
using kit::LoopDevice;

// Returns the path, or an empty string if the shell command failed, which the caller has to check.
// The path stands in single quotes within the command, so it may contain spaces but no single
// quote.
QString randomFile(const QString& folder, const QString& name, qint64 bytes)
{
    const QString path = QDir(folder).filePath(name);
    return kit::runProgram({QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("head -c %1 /dev/urandom > '%2'").arg(bytes).arg(path)}) == 0
        ? path
        : QString();
}

// Sets both options every time, so a job that is used again does not keep one from its previous
// write.
void configure(const std::shared_ptr<IDataImageX>& job, bool verify, bool digest)
{
    job->put_Verify(toWordBool(verify));
    job->put_ComputeImageDigest(toWordBool(digest));
}

// Polls every 20 ms and keeps the event loop running meanwhile. A file that is already there
// counts at once, so a leftover of an earlier run has to be removed before the wait.
bool waitForFile(const QString& path, std::chrono::milliseconds timeout = 60s)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!QFileInfo::exists(path)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Records get_Result as the end status is being handled, as the window does.
struct ResultAtEnd {
    // Guards both maps, which are used by the status handler as well as by the test's own calls.
    std::mutex mutex;
    std::map<std::int32_t, WriteResult> results;
    // Shared ownership: a job registered here stays alive at least as long as this object.
    std::map<std::int32_t, std::shared_ptr<IDataImageX>> jobs;

    // The handler captures this object, so the object has to outlive the last status handed to the
    // sink.
    void attach(kit::RecordingSink& sink)
    {
        sink.setOnStatus([this](const WriteStatusArgs& args, WordBool&) {
            if (!kit::isEnd(args.status))
                return;
            std::lock_guard<std::mutex> lock(mutex);
            // Only registered jobs are recorded. The job therefore has to be added before its
            // write is started, or a quick end would pass without its result being kept.
            if (auto it = jobs.find(args.lImageID); it != jobs.end())
                results[args.lImageID] = it->second->get_Result();
        });
    }
    void add(std::int32_t id, const std::shared_ptr<IDataImageX>& job)
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs[id] = job;
    }
    WriteResult at(std::int32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An id whose end was not recorded yields a freshly made result instead of a crash, and
        // the comparisons that follow then fail on it.
        return results[id];
    }
};


} // namespace

// Every test writes an image to file-backed recorders and judges the end status, the job's result
// and the recorded events. Tests that need the moment between write and verify use files in the
// gate folder: NAME.hold, made before the write, stops the helper; NAME.waiting shows that it has
// got there; NAME.go, made by the test, lets it continue. NAME is the file name of the target.
// Targets need names of their own, since one that already holds data is refused.
class TestLibburnVerify : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_iso;  // a real ISO image, whole blocks
    QString m_odd;  // random bytes, the last block not whole
    QString m_gate; // the helper's test seam
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_iso = kit::makeIso(m_dir.path(), QStringLiteral("sample.iso"), 3 * 1024 * 1024 + 1234);
        QVERIFY2(!m_iso.isEmpty(), "xorriso could not make the test image");
        // 2097929 bytes are 1024 whole blocks of 2048 and 777 bytes more, so the last block is
        // number 1024 and is only partly filled by the image.
        m_odd = randomFile(m_dir.path(), QStringLiteral("odd.img"), 2 * 1024 * 1024 + 777);
        QVERIFY(!m_odd.isEmpty());
        // Set up before any engine is started, because a helper sees the environment as it was
        // when its process began.
        m_gate = path(QStringLiteral("gate"));
        QVERIFY(QDir().mkpath(m_gate));
        // Inherited by every helper; it holds only writes whose NAME.hold exists.
        qputenv("QUORVEL_TEST_VERIFY_GATE", m_gate.toLocal8Bit());
    }

    void verifyPassesAndGivesBothDigests_data()
    {
        QTest::addColumn<bool>("readAhead");
        QTest::addColumn<bool>("oddSize");
        QTest::newRow("plain source, iso") << false << false;
        QTest::newRow("plain source, odd size") << false << true;
        QTest::newRow("read-ahead source, odd size") << true << true;
    }

    // Two writes of the same image run side by side, both verified but only one with the image
    // digest. This shows that the options belong to the job and that verifying does not depend on
    // the digest.
    void verifyPassesAndGivesBothDigests()
    {
        QFETCH(bool, readAhead);
        QFETCH(bool, oddSize);
        const QString image = oddSize ? m_odd : m_iso;
        const QString expected = sha256sum(image);
        // Makes sure there is a real digest to compare with: 64 hex digits. An empty one could
        // otherwise match an empty result.
        QCOMPARE(expected.size(), 64);
        // Gives each row targets of its own, for instance pass-a01 for the plain source with the
        // odd size, so that no row meets a target that already holds data.
        const QString tag = QString::number(readAhead) + QString::number(oddSize);
        const QStringList targets{path(QStringLiteral("pass-a") + tag), path(QStringLiteral("pass-b") + tag)};
        kit::RecordingSink sink;
        ResultAtEnd atEnd;
        atEnd.attach(sink);
        auto burner = kit::pseudoEngine(targets, nullptr, readAhead);
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto withDigest = burner->CreateDataImage();
        auto plain = burner->CreateDataImage();
        configure(withDigest, true, true);
        configure(plain, true, false);
        // Registered before the writes start, with the same ids, so that no end status can come
        // too early.
        atEnd.add(1, withDigest);
        atEnd.add(2, plain);
        kit::startWrite(withDigest, burner->GetDevice(0), image, 1);
        kit::startWrite(plain, burner->GetDevice(1), image, 2);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCompleted));
        QCOMPARE(sink.waitForEnd(2), int(WriteStatusCompleted));

        const qint64 size = QFileInfo(image).size();
        for (std::int32_t id : {1, 2}) {
            // Complete when the end status was handled, and the same afterwards.
            const WriteResult r = atEnd.at(id);
            const WriteResult later = (id == 1 ? withDigest : plain)->get_Result();
            QCOMPARE(r.verify, WriteResult::Verify::Passed);
            QCOMPARE(r.verifyFailedBlock, std::int64_t(-1));
            QCOMPARE(r.discSha256, expected);
            // The count covers the bytes of the image and not the zeros added after them: 2097929
            // for the odd image. The digest of the disc leaves the padding out as well, or it
            // could not equal that of the image.
            QCOMPARE(r.bytesWritten, size);
            QCOMPARE(r.imageSha256, id == 1 ? expected : QString());
            QCOMPARE(later.discSha256, r.discSha256);
            QCOMPARE(later.imageSha256, r.imageSha256);
            QVERIFY(sink.errorText(id).isEmpty());

            // Verifying comes after the write's statuses, from 0 to at most 100 %, rising.
            const auto events = sink.events(id);
            int firstVerify = -1;
            int lastWrite = -1;
            int lastPercent = -1;
            for (int i = 0; i < int(events.size()); ++i) {
                const auto& a = events[std::size_t(i)].args;
                if (a.status == WriteStatusVerifying) {
                    if (firstVerify < 0) {
                        firstVerify = i;
                        QCOMPARE(a.nImageProgress, std::int16_t(0));
                    }
                    // Equal percentages in a row are allowed, falling ones are not. Starting at -1
                    // lets the first value, 0, pass.
                    QVERIFY(a.nImageProgress >= lastPercent && a.nImageProgress <= 100);
                    lastPercent = a.nImageProgress;
                } else if (a.status == WriteStatusWriting || a.status == WriteStatusClosingTrack) {
                    lastWrite = i;
                }
            }
            // Also fails if no verifying status came at all, since firstVerify is then still -1
            // and cannot be greater than lastWrite.
            QVERIFY(firstVerify > lastWrite);
            QCOMPARE(events.back().args.status, int(WriteStatusCompleted));
        }
        // The image, its last block filled up with zeros by libburn.
        const QByteArray written = kit::readAll(targets[0]);
        // Rounds up to whole blocks: the 2097929 bytes of the odd image become 1025 blocks or
        // 2099200 bytes, 1271 of them padding. An image of whole blocks keeps its size.
        QCOMPARE(written.size(), (size + 2047) / 2048 * 2048);
        QVERIFY(written.left(size) == kit::readAll(image));
    }

    void theDigestAloneNeedsNoVerify()
    {
        const QString target = path(QStringLiteral("digest-only"));
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        configure(job, false, true);
        kit::startWrite(job, burner->GetDevice(0), m_odd, 1);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCompleted));
        const WriteResult r = job->get_Result();
        QCOMPARE(r.imageSha256, sha256sum(m_odd));
        QCOMPARE(r.verify, WriteResult::Verify::NotRun);
        // The digest of the disc comes from reading the target back, so without a verify there is
        // none, even though the image digest was asked for.
        QVERIFY(r.discSha256.isEmpty());
        for (const auto& e : sink.events(1))
            QVERIFY(e.args.status != WriteStatusVerifying);

        // The result stays until the job's next write, which starts from an empty one: here a
        // write that is refused (the target holds data now).
        QTest::qWait(100);
        QCOMPARE(job->get_Result().imageSha256, r.imageSha256);
        // With both options off the second write cannot produce a digest, so one found afterwards
        // could only be left over from the first. The new id, 2, keeps the events of the two
        // writes apart.
        configure(job, false, false);
        kit::startWrite(job, burner->GetDevice(0), m_odd, 2);
        QCOMPARE(sink.waitForEnd(2), int(WriteStatusFailed));
        QVERIFY(job->get_Result().imageSha256.isEmpty());
        QCOMPARE(job->get_Result().bytesWritten, std::int64_t(0));
    }

    void aChangedBlockFailsTheVerifyAtThatBlock_data()
    {
        QTest::addColumn<qint64>("byte");
        QTest::newRow("block 0") << qint64(5);
        // The last byte of block 700, at offset 1435647: an error of one in the block number or in
        // the end of a comparison would show here. The value -1 in the next row stands for the
        // last byte of the image, whose offset is worked out in the test.
        QTest::newRow("block 700") << qint64(700 * 2048 + 2047);
        QTest::newRow("the partial last block") << qint64(-1);
    }

    // Changes the target while the helper is held between write and verify, so the result does not
    // depend on timing. The failure must name the damaged block and still leave the facts about
    // the finished write in place.
    void aChangedBlockFailsTheVerifyAtThatBlock()
    {
        QFETCH(qint64, byte);
        const qint64 size = QFileInfo(m_odd).size();
        // Done before the name is built, so the target and its gate files carry the real offset.
        // For the odd image this is byte 2097928, which lies in block 1024.
        if (byte < 0)
            byte = size - 1;
        const QString name = QStringLiteral("changed-%1").arg(byte);
        const QString target = path(name);
        // Has to exist before the write starts; otherwise the helper could go straight on to the
        // verify.
        QFile hold(QDir(m_gate).filePath(name + QStringLiteral(".hold")));
        QVERIFY(hold.open(QIODevice::WriteOnly));
        hold.close();
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        configure(job, true, true);
        kit::startWrite(job, burner->GetDevice(0), m_odd, 1);
        QVERIFY(waitForFile(QDir(m_gate).filePath(name + QStringLiteral(".waiting"))));
        // The job has not ended yet although all data is written: the end status waits for the
        // verify.
        QCOMPARE(sink.endCount(1), 0);

        // The write is complete and the verify not begun: flip one byte of the target.
        const int fd = ::open(target.toLocal8Bit().constData(), O_RDWR);
        QVERIFY(fd >= 0);
        char c = 0;
        QCOMPARE(::pread(fd, &c, 1, byte), ssize_t(1));
        // Exclusive or with a value other than zero changes the byte whatever it was, which
        // matters because the image is random.
        c = static_cast<char>(c ^ 0x5a);
        QCOMPARE(::pwrite(fd, &c, 1, byte), ssize_t(1));
        ::close(fd);
        // Made only after the change is written and the descriptor closed, so the helper cannot
        // read the old byte.
        QFile go(QDir(m_gate).filePath(name + QStringLiteral(".go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();

        QCOMPARE(sink.waitForEnd(1), int(WriteStatusFailed));
        const WriteResult r = job->get_Result();
        QCOMPARE(r.verify, WriteResult::Verify::Failed);
        QCOMPARE(r.verifyFailedBlock, std::int64_t(byte / 2048));
        // A failed comparison gives no digest for the disc, while the byte count and the image
        // digest remain, as they describe the write that had succeeded before.
        QVERIFY(r.discSha256.isEmpty());
        QCOMPARE(r.bytesWritten, size);
        QCOMPARE(r.imageSha256, sha256sum(m_odd)); // the image was read whole all the same
        // No error text: the result says it all.
        QVERIFY(sink.errorText(1).isEmpty());
        const auto events = sink.events(1);
        // Shows that the failure came out of the verify and that the write itself was not what
        // ended early.
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const kit::RecordedEvent& e) { return e.args.status == WriteStatusVerifying; }));
    }

    void aTargetCutShortFailsAtItsEnd()
    {
        const QString name = QStringLiteral("cut");
        const QString target = path(name);
        QFile hold(QDir(m_gate).filePath(name + QStringLiteral(".hold")));
        QVERIFY(hold.open(QIODevice::WriteOnly));
        hold.close();
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        configure(job, true, false);
        kit::startWrite(job, burner->GetDevice(0), m_iso, 1);
        QVERIFY(waitForFile(QDir(m_gate).filePath(name + QStringLiteral(".waiting"))));
        // Leaves 614500 bytes: blocks 0 to 299 are whole, and block 300 has just 100 bytes. The
        // read comes up short there, so 300 is the block to be reported.
        QCOMPARE(::truncate(target.toLocal8Bit().constData(), 300 * 2048 + 100), 0);
        QFile go(QDir(m_gate).filePath(name + QStringLiteral(".go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusFailed));
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::Failed);
        QCOMPARE(job->get_Result().verifyFailedBlock, std::int64_t(300));
    }

    // Verify is switched on but must be passed over, since a test write leaves nothing to read
    // back. The write still completes, with 0 bytes counted as written and no verifying status on
    // the way.
    void aTestWriteNeverVerifies()
    {
        const QString target = path(QStringLiteral("test-write"));
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({target});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        configure(job, true, false);
        kit::startWrite(job, burner->GetDevice(0), m_iso, 1, /*testWrite*/ true);
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCompleted));
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::NotRun);
        QCOMPARE(job->get_Result().bytesWritten, std::int64_t(0));
        for (const auto& e : sink.events(1))
            QVERIFY(e.args.status != WriteStatusVerifying);
    }

    void aCancelDuringTheVerifyEndsAsCancelled()
    {
        const QString name = QStringLiteral("cancel-verify");
        QFile hold(QDir(m_gate).filePath(name + QStringLiteral(".hold")));
        QVERIFY(hold.open(QIODevice::WriteOnly));
        hold.close();
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({path(name)});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        configure(job, true, false);
        kit::startWrite(job, burner->GetDevice(0), m_iso, 1);
        QVERIFY(waitForFile(QDir(m_gate).filePath(name + QStringLiteral(".waiting"))));
        // The helper is still held and no .go file is made, so the cancel has to reach it while it
        // waits. If it did not, the write would not come to its end.
        job->CancelWrite();
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCancelled));
        // A verify broken off by the user counts as not run, not as failed: no difference was
        // found.
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::NotRun);
        QVERIFY(sink.errorText(1).isEmpty());
        // The disc was written all the same.
        QVERIFY(kit::readAll(path(name)) == kit::readAll(m_iso));
    }

    // A block device is read back from the device, not from the page cache its write filled: a
    // block changed underneath it (in the loop device's backing file) is found.
    void aBlockDeviceIsReadBackFromTheDevice_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("unchanged") << false;
        QTest::newRow("changed underneath") << true;
    }

    void aBlockDeviceIsReadBackFromTheDevice()
    {
        QFETCH(bool, change);
        if (::geteuid() != 0)
            QSKIP("loop devices need root");
        const QString backing = path(change ? QStringLiteral("loop-changed.img") : QStringLiteral("loop-same.img"));
        {
            QFile f(backing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Gives the device 8 MiB, or 4096 blocks, which is its fixed size: unlike a plain file
            // it cannot grow with the image.
            QVERIFY(f.resize(8 * 1024 * 1024));
        }
        LoopDevice loop(backing);
        if (!loop.ok())
            QSKIP("no loop device could be attached");
        const QString name = QFileInfo(loop.path()).fileName();
        const QString hold = QDir(m_gate).filePath(name + QStringLiteral(".hold"));
        // The name comes from the loop device and not from the test, so both rows may get the same
        // one. An old .waiting would let the test go on before the write is done, and an old .go
        // would release the helper at once.
        QFile::remove(QDir(m_gate).filePath(name + QStringLiteral(".waiting")));
        QFile::remove(QDir(m_gate).filePath(name + QStringLiteral(".go")));
        QFile h(hold);
        QVERIFY(h.open(QIODevice::WriteOnly));
        h.close();
        kit::RecordingSink sink;
        auto burner = kit::pseudoEngine({loop.path()});
        QVERIFY(burner);
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        configure(job, true, false);
        kit::startWrite(job, burner->GetDevice(0), m_iso, 1);
        QVERIFY(waitForFile(QDir(m_gate).filePath(name + QStringLiteral(".waiting"))));
        if (change) {
            const int fd = ::open(backing.toLocal8Bit().constData(), O_RDWR);
            QVERIFY(fd >= 0);
            const char c = 'Q';
            // Byte 2048017 lies in block 1000, since 1000 * 2048 is 2048000. Written to the
            // backing file, the change goes past the pages cached for the device, so a verify that
            // read those pages would still see the old data and pass.
            QCOMPARE(::pwrite(fd, &c, 1, 1000 * 2048 + 17), ssize_t(1));
            ::close(fd);
        }
        QFile go(QDir(m_gate).filePath(name + QStringLiteral(".go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        const int end = sink.waitForEnd(1);
        // Removed before the comparisons, because a failing one leaves the slot at once. The hold
        // file would then remain and stop a later write to a device of the same name.
        QFile::remove(hold);
        QCOMPARE(end, int(change ? WriteStatusFailed : WriteStatusCompleted));
        const WriteResult r = job->get_Result();
        QCOMPARE(r.verify, change ? WriteResult::Verify::Failed : WriteResult::Verify::Passed);
        QCOMPARE(r.verifyFailedBlock, std::int64_t(change ? 1000 : -1));
        if (!change)
            QCOMPARE(r.discSha256, sha256sum(m_iso));
        // Detaches the sink and lets go of the engine while the loop device is still attached.
        burner->setEvents(nullptr);
        burner.reset();
    }

    // Takes the gate out of the environment again, so processes started after this do not inherit
    // it.
    void cleanupTestCase() { qunsetenv("QUORVEL_TEST_VERIFY_GATE"); }
};

QUORVEL_CORE_TEST_MAIN(TestLibburnVerify)
#include "test_libburn_verify.moc"
