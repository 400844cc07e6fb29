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

private slots:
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
};

QUORVEL_TEST_MAIN(TestOpticalEngine)
#include "test_optical_engine.moc"
