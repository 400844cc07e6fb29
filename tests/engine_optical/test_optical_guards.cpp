// SPDX-License-Identifier: GPL-2.0-or-later
// What the engine's write refuses on its own, with no disc check before it: the burn checks each
// disc in another process first, and a disc changed or swapped since must still not be written.
// Each disc here is given straight to the write; it must end failed and leave the disc as it was.

#include "CoreTestSupport.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

using namespace engine;
using rig::driveSection;

namespace {

// What a write could change on a virtual disc: its bytes, its tracks and sessions.
struct DiscPrint {
    QByteArray bytes;
    int tracks = 0;
    int sessions = 0;
    bool finalized = false;
    bool operator==(const DiscPrint&) const = default;
};

DiscPrint printOf(const rig::VirtualRig& rig, int drive)
{
    DiscPrint print;
    print.bytes = kit::sparseDigest(rig.backing(drive));
    if (const auto state = rig.disc(drive)) {
        print.tracks = int(state->tracks.size());
        print.sessions = state->sessionCount();
        print.finalized = state->finalized;
    }
    return print;
}

// Starts the write with no look at the disc before it, and waits for its end: -1 when there was
// no engine (`reason` says why) or no end.
int writeUnchecked(const rig::VirtualRig& rig, const QString& image, kit::RecordingSink& sink, QString* reason)
{
    auto burner = rig.engine(reason);
    if (!burner)
        return -1;
    burner->setEvents(&sink);
    rig::startWrite(burner->CreateDataImage(), burner->GetDevice(0), image, 1);
    const int end = sink.waitForEnd(1, std::chrono::seconds(120));
    burner->setEvents(nullptr);
    return end;
}

} // namespace

class TestOpticalGuards : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_iso;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_iso = kit::makeIso(m_dir.path(), QStringLiteral("guards.iso"), 300 * 1024);
        QVERIFY2(!m_iso.isEmpty(), "xorriso could not make the test image");
    }

    // Overwriteable discs holding a file system: the write's look at the disc takes the emptiness
    // rule's verdict, so without either the look or the rule they are written over. Discs with
    // sessions on them: only the look stands between them and libburn, which would append one
    // (and close the disc).
    void aDiscThatIsNotEmptyIsNotWritten_data()
    {
        QTest::addColumn<QByteArray>("drive");
        QTest::addColumn<QByteArray>("start"); // bytes put at the disc's start
        QTest::newRow("dvd+rw holding ext2") << QByteArray("Disc=dvd+rw") << rig::fileSystemStart("ext2");
        QTest::newRow("bd-re holding ext2") << QByteArray("Disc=bd-re") << rig::fileSystemStart("ext2");
        QTest::newRow("appendable dvd-r") << QByteArray("Disc=dvd-r\nState=appendable") << QByteArray();
        QTest::newRow("appendable cd-r") << QByteArray("Disc=cd-r\nState=appendable") << QByteArray();
    }

    void aDiscThatIsNotEmptyIsNotWritten()
    {
        QFETCH(QByteArray, drive);
        QFETCH(QByteArray, start);
        rig::VirtualRig rig;
        QString error;
        QVERIFY2(rig.setUp(driveSection(0, drive), &error), qPrintable(error));
        if (!start.isEmpty())
            QVERIFY(rig.putBytes(0, start));
        const DiscPrint before = printOf(rig, 0);
        QVERIFY(before.tracks > 0 || !start.isEmpty()); // there is something to overwrite

        kit::RecordingSink sink;
        const int end = writeUnchecked(rig, m_iso, sink, &error);
        QVERIFY2(end != -1, qPrintable(error));
        QVERIFY2(printOf(rig, 0) == before, "the disc was changed");
        QCOMPARE(end, int(WriteStatusFailed));
        QVERIFY2(sink.errorText(1).contains(QStringLiteral("not empty")), qPrintable(sink.errorText(1)));
    }

    // A disc whose start cannot be read cannot be shown to be empty: whether it holds a file
    // system the read error hides or only zeros, it is listed as unreadable, never as a blank
    // track, and the write refuses it too.
    void aDiscThatCannotBeReadIsNeitherBlankNorWritten_data()
    {
        QTest::addColumn<QByteArray>("drive");
        QTest::addColumn<QByteArray>("start");
        for (const char* disc : {"dvd+rw", "bd-re"}) {
            QTest::addRow("%s: ext2, a read error in the first 64 KiB", disc)
                << QByteArray("Disc=") + disc + "\nReadErrorAt=5" << rig::fileSystemStart("ext2");
            QTest::addRow("%s: zeros, a read error at block 0", disc)
                << QByteArray("Disc=") + disc + "\nReadErrorAt=0" << QByteArray();
        }
    }

    void aDiscThatCannotBeReadIsNeitherBlankNorWritten()
    {
        QFETCH(QByteArray, drive);
        QFETCH(QByteArray, start);
        rig::VirtualRig rig;
        QString error;
        QVERIFY2(rig.setUp(driveSection(0, drive), &error), qPrintable(error));
        if (!start.isEmpty())
            QVERIFY(rig.putBytes(0, start));
        const DiscPrint before = printOf(rig, 0);

        {
            auto burner = rig.engine(&error);
            QVERIFY2(burner, qPrintable(error));
            auto device = burner->GetDevice(0);
            QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
            QCOMPARE(int(device->get_Finding().kind), int(DiscFinding::Kind::Unreadable));
            const auto tracks = rig::tracksOf(*device);
            QCOMPARE(int(tracks.size()), 1);
            QVERIFY(!fromWordBool(tracks.front()->get_IsBlank()));
        }

        kit::RecordingSink sink;
        const int end = writeUnchecked(rig, m_iso, sink, &error);
        QVERIFY2(end != -1, qPrintable(error));
        QVERIFY2(printOf(rig, 0) == before, "the disc was changed");
        QCOMPARE(end, int(WriteStatusFailed));
    }
};

QUORVEL_CORE_TEST_MAIN(TestOpticalGuards)
#include "test_optical_guards.moc"
