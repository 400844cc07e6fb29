// The real libburn engine on virtual optical recorders: what it finds in the drives, and how it
// writes to each kind of disc.

#include "TestSupport.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include <QFileInfo>

using namespace engine;
using namespace std::chrono_literals;

namespace {

struct DiscCase {
    const char* disc;
    const char* state;
    int mediaType;
    bool blankTrack; // one blank track with the free space
    int recordedTracks;
};

QByteArray driveSection(int n, const QByteArray& lines)
{
    return "[Drive" + QByteArray::number(n) + "]\n" + lines + "\n";
}

std::vector<std::shared_ptr<ITrackInfoX>> tracksOf(IDeviceX& device)
{
    std::vector<std::shared_ptr<ITrackInfoX>> tracks;
    const int count = device.get_MediaInfo()->get_TrackCount();
    for (int i = 1; i <= count; ++i) {
        std::shared_ptr<ITrackInfoX> t;
        if (!fromWordBool(device.GetTrackInfo(static_cast<std::int16_t>(i), t)))
            return {};
        tracks.push_back(t);
    }
    return tracks;
}

} // namespace

class TestOpticalEngine : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_iso; // a small real ISO image

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_iso = kit::makeIso(m_dir.path(), QStringLiteral("sample.iso"), 600 * 1024 + 77);
        QVERIFY2(!m_iso.isEmpty(), "xorriso could not make the test image");
    }

    void listsEveryDriveWithItsDisc()
    {
        // Media type codes of the program's table; a written disc shows its track, an open one
        // a blank track behind it.
        const std::vector<DiscCase> cases{
            {"none", "blank", 0, false, 0},
            {"cd-r", "blank", 10, true, 0},
            {"cd-rw", "appendable", 9, true, 1},
            {"dvd-r", "closed", 3, false, 1},
            {"dvd-rw", "blank", 4, true, 0},
            {"dvd-rw-overwrite", "blank", 4, true, 0},
            {"dvd+r", "appendable", 6, true, 1},
            {"dvd+rw", "blank", 5, true, 0},
            {"dvd-ram", "blank", 2, true, 0},
            {"bd-r", "blank", 14, true, 0},
            {"bd-re", "blank", 15, true, 0},
        };
        QByteArray config;
        for (std::size_t i = 0; i < cases.size(); ++i)
            config += driveSection(int(i), QByteArray("Product=DRIVE ") + QByteArray::number(int(i)) + "\nDisc=" + cases[i].disc
                                                  + "\nState=" + cases[i].state);
        rig::VirtualRig rig;
        QString error;
        QVERIFY2(rig.setUp(config, &error), qPrintable(error));
        auto burner = rig.engine(&error);
        QVERIFY2(burner, qPrintable(error));
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const DiscCase& c = cases[i];
            auto device = burner->GetDevice(std::int16_t(i));
            QCOMPARE(device->get_DeviceName(), QStringLiteral("QUORVEL DRIVE %1 (/dev/sr%1)").arg(i));
            QCOMPARE(device->get_CanWritePrimary(), WordTrue);
            QCOMPARE(device->get_CanWriteSecondary(), WordTrue);
            QVERIFY2(fromWordBool(device->IsUnitReady(WordTrue)), c.disc);
            QCOMPARE(device->get_MediaInfo()->get_MediaType(), c.mediaType);
            const auto tracks = tracksOf(*device);
            QCOMPARE(int(tracks.size()), c.recordedTracks + (c.blankTrack ? 1 : 0));
            for (int t = 0; t < c.recordedTracks; ++t)
                QVERIFY2(!fromWordBool(tracks[std::size_t(t)]->get_IsBlank()), c.disc);
            if (c.blankTrack) {
                QVERIFY2(fromWordBool(tracks.back()->get_IsBlank()), c.disc);
                QVERIFY2(tracks.back()->get_FreeBlocks() > 300000, c.disc);
            }
        }
    }

    void writesTheImageAndLeavesTheDiscInItsState_data()
    {
        QTest::addColumn<QByteArray>("disc");
        QTest::addColumn<bool>("finalize");
        QTest::addColumn<int>("discAfter"); // 0 blank or overwriteable, 1 appendable, 2 closed
        for (const char* disc : {"dvd-r", "dvd+r", "bd-r", "cd-r"}) {
            QTest::addRow("%s finalized", disc) << QByteArray(disc) << true << 2;
            QTest::addRow("%s left open", disc) << QByteArray(disc) << false << 1;
        }
        for (const char* disc : {"dvd+rw", "bd-re", "dvd-ram"})
            QTest::addRow("%s", disc) << QByteArray(disc) << true << 0;
    }

    void writesTheImageAndLeavesTheDiscInItsState()
    {
        QFETCH(QByteArray, disc);
        QFETCH(bool, finalize);
        QFETCH(int, discAfter);
        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=" + disc)));
        auto burner = rig.engine();
        QVERIFY(burner);
        kit::RecordingSink sink;
        burner->setEvents(&sink);
        auto device = burner->GetDevice(0);
        QVERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        rig::startWrite(burner->CreateDataImage(), device, m_iso, 7, {false, finalize});
        QVERIFY2(sink.waitForEnd(7) == WriteStatusCompleted, qPrintable(sink.errorText(7)));

        // The image, then at most the zeros that fill libburn's last 32 or 64 KiB chunk.
        const QByteArray image = kit::readAll(m_iso);
        const QByteArray onDisc = rig.discBytes(0, image.size() + 128 * 1024);
        QCOMPARE(onDisc.left(image.size()), image);
        QCOMPARE(onDisc.mid(image.size()), QByteArray(onDisc.size() - image.size(), '\0'));
        const auto state = rig.disc(0);
        QVERIFY(state);
        const bool sequential = vdrive::factsOf(state->medium).sequential;
        QCOMPARE(sequential, discAfter != 0);
        if (sequential) {
            QCOMPARE(int(state->tracks.size()), 1);
            QVERIFY(state->tracks[0].closed);
            QCOMPARE(state->finalized, discAfter == 2);
        }
        // What the engine shows now: a closed disc its one track, an open one a blank track too.
        QTRY_VERIFY(fromWordBool(device->IsUnitReady(WordTrue)));
        const auto tracks = tracksOf(*device);
        QCOMPARE(int(tracks.size()), discAfter == 1 ? 2 : 1);
        QVERIFY(!fromWordBool(tracks.front()->get_IsBlank()));
    }
};

QUORVEL_TEST_MAIN(TestOpticalEngine)
#include "test_optical_engine.moc"
