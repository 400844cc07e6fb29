// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program, offscreen, on virtual overwriteable discs (DVD-RAM, BD-RE, DVD+RW) that hold
// what the field's tools write, where they write it: every such disc is refused untouched, and
// its row names what it holds; a disc of zeros is written. A disc that cannot be read, one that is
// write-protected and a drive whose tray is open each say so in words of their own.

#include "BurnFixture.h"
#include "Press.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include <QDir>
#include <QPushButton>

#include <map>

using namespace std::chrono_literals;
using testsupport::BurnFixture;

namespace {

const QString Success = QStringLiteral("Burn process completed successfully.");
const QString HoldsData = QStringLiteral("The disc holds data (%1). Nothing was written.");

struct Disc {
    QString name;    // what the disc holds
    QString fixture; // its bytes, the disc's size; empty: a blank disc of `mib` MiB
    int mib = 4;
    QString wanted; // the row's last text
};

} // namespace

class TestOpticalSignatures : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_image;
    std::vector<Disc> m_discs;

    // Puts each disc into a virtual recorder of the medium, burns them all at once through the
    // window and checks each row's text and each disc's bytes.
    void burnAndCheck(const QByteArray& medium, const std::vector<Disc>& discs)
    {
        QByteArray config;
        for (std::size_t i = 0; i < discs.size(); ++i)
            config += rig::driveSection(
                int(i), "Disc=" + medium + "\nCapacity=" + QByteArray::number(discs[i].mib * 512) + "\n");
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(config));
        std::map<int, QByteArray> before;
        for (std::size_t i = 0; i < discs.size(); ++i) {
            const QString backing = rig.backing(int(i));
            if (!discs[i].fixture.isEmpty())
                QVERIFY(kit::runProgram(
                            {QStringLiteral("cp"), QStringLiteral("--sparse=always"), discs[i].fixture, backing}) == 0);
            before[int(i)] = kit::sparseDigest(backing);
        }
        QString reason;
        auto engine = rig.engine(&reason);
        QVERIFY2(engine, qPrintable(reason));
        BurnFixture f;
        QVERIFY(f.start(std::move(engine)));
        QCOMPARE(f.recorders().topLevelItemCount(), int(discs.size()));
        f.window->txt_Image->setText(m_image);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 180000);

        const QByteArray image = kit::readAll(m_image);
        for (std::size_t i = 0; i < discs.size(); ++i) {
            const Disc& d = discs[i];
            const QString row = QString::fromLatin1(medium) + QStringLiteral(" holding ") + d.name +
                QStringLiteral(": ") + f.status(int(i));
            QVERIFY2(f.status(int(i)) == d.wanted, qPrintable(row));
            if (d.wanted == Success)
                QVERIFY2(rig.discBytes(int(i), image.size()) == image, qPrintable(row));
            else
                QVERIFY2(kit::sparseDigest(rig.backing(int(i))) == before[int(i)], qPrintable(row + " was changed"));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_image = kit::makeIso(m_dir.path(), QStringLiteral("image.iso"), 300 * 1024);
        QVERIFY2(!m_image.isEmpty(), "xorriso could not make the test image");
        for (const kit::SignatureCase& c : kit::signatureCases()) {
            if (c.filesOnly)
                continue; // a disc is read at its start and by libblkid, not through
            const QString file = m_dir.filePath(c.kind);
            QVERIFY2(kit::makeSignature(c.kind, file, c.mib),
                     qPrintable(c.kind + QStringLiteral(" could not be made")));
            m_discs.push_back({c.kind, file, c.mib, HoldsData.arg(c.found)});
        }
        m_discs.push_back({QStringLiteral("zeros"), {}, 64, Success});
        // xorriso's own blank of a disc it wrote: the image's descriptors renamed, not zeroed.
        const QString blanked = m_dir.filePath(QStringLiteral("xorriso-blanked"));
        const QString target = QStringLiteral("stdio:") + blanked;
        QVERIFY(QFile(blanked).open(QIODevice::WriteOnly) && QFile(blanked).resize(64 * 1024 * 1024));
        QCOMPARE(kit::runProgram({QStringLiteral("xorriso"), QStringLiteral("-outdev"), target, QStringLiteral("-map"),
                                  m_image, QStringLiteral("/image.iso"), QStringLiteral("-commit")}),
                 0);
        QCOMPARE(kit::runProgram({QStringLiteral("xorriso"), QStringLiteral("-outdev"), target,
                                  QStringLiteral("-blank"), QStringLiteral("as_needed")}),
                 0);
        m_discs.push_back({QStringLiteral("an ISO image blanked by xorriso"), blanked, 64, Success});
    }

    void everySignatureIsRefusedUntouched_data()
    {
        QTest::addColumn<QByteArray>("medium");
        for (const char* medium : {"dvd-ram", "bd-re", "dvd+rw"})
            QTest::newRow(medium) << QByteArray(medium);
    }

    void everySignatureIsRefusedUntouched()
    {
        QFETCH(QByteArray, medium);
        // At most eight recorders are written at once.
        for (std::size_t from = 0; from < m_discs.size(); from += 8) {
            const std::vector<Disc> group(m_discs.begin() + qsizetype(from),
                                          m_discs.begin() + qsizetype(std::min(m_discs.size(), from + 8)));
            burnAndCheck(medium, group);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void aDiscThatCannotBeWrittenSaysWhy()
    {
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(rig::driveSection(0, "Disc=dvd-ram\nReadErrorAt=0\n") +
                          rig::driveSection(1, "Disc=dvd+r\nWriteProtect=1\n") +
                          rig::driveSection(2, "Disc=dvd-r\nTray=open\n") +
                          rig::driveSection(3, "Disc=dvd+rw\nReadErrorAt=5\n")));
        // A file system the read error hides: data all the same, but not data the check could see.
        QVERIFY(rig.putBytes(3, rig::fileSystemStart("ext2")));
        const QByteArray zerosBefore = kit::sparseDigest(rig.backing(0));
        const QByteArray hiddenBefore = kit::sparseDigest(rig.backing(3));
        QString reason;
        auto engine = rig.engine(&reason);
        QVERIFY2(engine, qPrintable(reason));
        BurnFixture f;
        QVERIFY(f.start(std::move(engine)));
        QCOMPARE(f.recorderRow(2)->text(1), QStringLiteral("Tray open"));
        f.window->txt_Image->setText(m_image);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 120000);
        QCOMPARE(f.status(0), QStringLiteral("The disc could not be read, so nothing was written."));
        QCOMPARE(f.status(1), QStringLiteral("The disc is write-protected. Nothing was written."));
        QCOMPARE(f.status(2), QStringLiteral("The drive's tray is open."));
        QCOMPARE(f.status(3), QStringLiteral("The disc could not be read, so nothing was written."));
        QVERIFY(kit::sparseDigest(rig.backing(0)) == zerosBefore);
        QVERIFY(kit::sparseDigest(rig.backing(3)) == hiddenBefore);
        QCOMPARE(rig.discBytes(1, 64 * 1024).count('\0'), rig.discBytes(1, 64 * 1024).size());
    }
};

QUORVEL_TEST_MAIN(TestOpticalSignatures)
#include "test_optical_signatures.moc"
