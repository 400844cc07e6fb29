// SPDX-License-Identifier: GPL-2.0-or-later
// Verify-after-write on virtual optical recorders: the helper reads the written track back
// through libburn (burn_read_data) and compares it with the image. A disc that reads back other
// bytes, or cannot be read, is a fault of the virtual drive (CorruptReadAt, ReadErrorAt).

#include "CoreTestSupport.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

using namespace engine;
using namespace std::chrono_literals;
using rig::driveSection;

namespace {

using testsupport::sha256sum;

bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

class TestOpticalVerify : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_iso;
    QString m_sha;
    QString m_gate;

    // Writes m_iso with verify (and the digest) to drive 0 set up as `drive`; the end status.
    int writeVerified(rig::VirtualRig& rig, const QByteArray& drive, rig::IDataImageXPtr* jobOut,
                      kit::RecordingSink& sink, bool testWrite = false)
    {
        if (!rig.setUp(driveSection(0, drive)))
            return -1;
        auto burner = rig.engine();
        if (!burner)
            return -1;
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        auto job = burner->CreateDataImage();
        job->put_Verify(WordTrue);
        job->put_ComputeImageDigest(WordTrue);
        rig::startWrite(job, device, m_iso, 1, {testWrite, true});
        const int end = sink.waitForEnd(1, 120s);
        *jobOut = job;
        burner->setEvents(nullptr);
        return end;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_iso = kit::makeIso(m_dir.path(), QStringLiteral("sample.iso"), 2 * 1024 * 1024 + 77);
        QVERIFY2(!m_iso.isEmpty(), "xorriso could not make the test image");
        m_sha = sha256sum(m_iso);
        QCOMPARE(m_sha.size(), 64);
        m_gate = m_dir.filePath(QStringLiteral("gate"));
        QVERIFY(QDir().mkpath(m_gate));
        qputenv("QUORVEL_TEST_VERIFY_GATE", m_gate.toLocal8Bit());
    }

    void theWrittenDiscReadsBackAsTheImage_data()
    {
        QTest::addColumn<QByteArray>("drive");
        QTest::newRow("dvd-r") << QByteArray("Disc=dvd-r");
        QTest::newRow("dvd+rw") << QByteArray("Disc=dvd+rw");
        QTest::newRow("bd-r") << QByteArray("Disc=bd-r");
        QTest::newRow("cd-r") << QByteArray("Disc=cd-r");
    }

    void theWrittenDiscReadsBackAsTheImage()
    {
        QFETCH(QByteArray, drive);
        rig::VirtualRig rig;
        kit::RecordingSink sink;
        rig::IDataImageXPtr job;
        const int end = writeVerified(rig, drive, &job, sink);
        QVERIFY2(end == WriteStatusCompleted, qPrintable(sink.errorText(1)));
        const WriteResult r = job->get_Result();
        QCOMPARE(r.verify, WriteResult::Verify::Passed);
        QCOMPARE(r.discSha256, m_sha);
        QCOMPARE(r.imageSha256, m_sha);
        QCOMPARE(r.bytesWritten, QFileInfo(m_iso).size());
        const auto events = sink.events(1);
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const kit::RecordedEvent& e) { return e.args.status == WriteStatusVerifying; }));
    }

    void aDiscThatReadsBackOtherwiseFailsAtThatBlock_data()
    {
        QTest::addColumn<QByteArray>("drive");
        QTest::addColumn<qint64>("block");
        QTest::newRow("dvd-r, altered bytes") << QByteArray("Disc=dvd-r\nCorruptReadAt=100") << qint64(100);
        QTest::newRow("dvd+rw, altered bytes") << QByteArray("Disc=dvd+rw\nCorruptReadAt=37") << qint64(37);
        QTest::newRow("bd-r, unreadable") << QByteArray("Disc=bd-r\nReadErrorAt=50") << qint64(50);
        QTest::newRow("dvd-r, the first block") << QByteArray("Disc=dvd-r\nCorruptReadAt=0") << qint64(0);
    }

    void aDiscThatReadsBackOtherwiseFailsAtThatBlock()
    {
        QFETCH(QByteArray, drive);
        QFETCH(qint64, block);
        rig::VirtualRig rig;
        kit::RecordingSink sink;
        rig::IDataImageXPtr job;
        QCOMPARE(writeVerified(rig, drive, &job, sink), int(WriteStatusFailed));
        const WriteResult r = job->get_Result();
        QCOMPARE(r.verify, WriteResult::Verify::Failed);
        QCOMPARE(r.verifyFailedBlock, std::int64_t(block));
        QVERIFY(r.discSha256.isEmpty());
        QCOMPARE(r.imageSha256, m_sha);
        QVERIFY2(sink.errorText(1).isEmpty(), qPrintable(sink.errorText(1)));
        // The write itself went well: the disc holds the image.
        const QByteArray image = kit::readAll(m_iso);
        QCOMPARE(rig.discBytes(0, image.size()), image);
    }

    void aTestWriteIsNotVerified()
    {
        rig::VirtualRig rig;
        kit::RecordingSink sink;
        rig::IDataImageXPtr job;
        QCOMPARE(writeVerified(rig, "Disc=dvd-r\nCorruptReadAt=3", &job, sink, /*testWrite*/ true),
                 int(WriteStatusCompleted));
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::NotRun);
        for (const auto& e : sink.events(1))
            QVERIFY(e.args.status != WriteStatusVerifying);
    }

    void aCancelDuringTheVerifyEndsAsCancelled()
    {
        QVERIFY(touch(QDir(m_gate).filePath(QStringLiteral("sr0.hold"))));
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r")));
        auto burner = rig.engine();
        QVERIFY(burner);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto job = burner->CreateDataImage();
        job->put_Verify(WordTrue);
        rig::startWrite(job, burner->GetDevice(0), m_iso, 1);
        const QString waiting = QDir(m_gate).filePath(QStringLiteral("sr0.waiting"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(waiting), 60000);
        job->CancelWrite();
        QCOMPARE(sink.waitForEnd(1), int(WriteStatusCancelled));
        QCOMPARE(job->get_Result().verify, WriteResult::Verify::NotRun);
        QFile::remove(QDir(m_gate).filePath(QStringLiteral("sr0.hold")));
        burner->setEvents(nullptr);
    }

    void cleanupTestCase() { qunsetenv("QUORVEL_TEST_VERIFY_GATE"); }
};

QUORVEL_CORE_TEST_MAIN(TestOpticalVerify)
#include "test_optical_verify.moc"
