// SPDX-License-Identifier: GPL-2.0-or-later
// Every engine operation, at every place the program calls it, failing on one recorder while the
// others work: the program must reach a settled state within a bounded time, say on the failing
// recorder's row what went wrong, and let the other recorders finish.

#include "Press.h"
#include "FaultFixture.h"

#include <QLineEdit>
#include <QPushButton>

using testsupport::RowHistory;
using faults::runBounded;
using testsupport::BurnFixture;
using testsupport::drives;
using testsupport::MessageRecorder;

namespace {

const QString Success = QStringLiteral("Burn process completed successfully.");
const QString Cancelled = QStringLiteral("Operation cancelled by user.");
constexpr int Limit = 10000;

enum class Level { Recorder, Engine, Job };

struct Fault {
    QString op;
    Level level = Level::Recorder;
};

Level levelOf(const QString& op)
{
    static const QStringList engineOps = {QStringLiteral("ScanDevices"), QStringLiteral("GetDeviceCount"),
                                          QStringLiteral("GetDevice"), QStringLiteral("CreateDataImage")};
    if (engineOps.contains(op))
        return Level::Engine;
    return op.startsWith(QStringLiteral("put_")) || op == QStringLiteral("get_Result") ? Level::Job : Level::Recorder;
}

// Makes the operation fail from now on: on [Drive1], on the engine, or on the job of slot 2
// (which serves [Drive1] when all three are ticked).
void inject(BurnFixture& f, const QString& op)
{
    switch (levelOf(op)) {
    case Level::Recorder: f.sim->setThrows(1, {op}); break;
    case Level::Engine: f.sim->setEngineThrows({op}); break;
    case Level::Job: f.sim->setJobThrows(2, {op}); break;
    }
}

void settled(BurnFixture& f)
{
    QVERIFY(!QApplication::activeModalWidget());
    if (!f.window)
        return;
    for (int k = 1; k <= SlotCount; ++k) {
        QVERIFY2(!f.window->Burn->busy(k), qPrintable(QStringLiteral("slot %1 stays busy").arg(k)));
        QVERIFY2(!f.window->slot(k).inUse(), qPrintable(QStringLiteral("slot %1 keeps its recorder").arg(k)));
    }
    QCOMPARE(f.sim->runningWrites(), 0);
}

} // namespace

class TestFaultSweep : public QObject {
    Q_OBJECT

    static void addRows(const char* place, std::initializer_list<const char*> ops)
    {
        for (const char* op : ops)
            QTest::addRow("%s: %s", place, op) << QString::fromLatin1(op);
    }

private slots:
    // ---- start-up: the enumeration ends where the call failed, the rows so far stay.

    void startup_data()
    {
        QTest::addColumn<QString>("op");
        addRows("enumeration",
                {"ScanDevices", "GetDeviceCount", "GetDevice", "get_CanWritePrimary", "get_CanWriteSecondary",
                 "get_DeviceName", "get_DeviceIndex", "IsUnitReady", "get_MediaInfo", "get_MediaType", "get_TrackCount",
                 "GetTrackInfo", "get_IsBlank"});
        addRows("jobs", {"CreateDataImage"});
    }

    void startup()
    {
        QFETCH(QString, op);
        MessageRecorder boxes;
        const bool engineLevel = levelOf(op) == Level::Engine;
        QByteArray faulty = "WriteSeconds=0.2\n";
        if (op == QLatin1String("get_CanWriteSecondary"))
            faulty += "CanWritePrimary=0\nCanWriteSecondary=1\n";
        if (!engineLevel)
            faulty += "Throw=" + op.toLatin1() + "\n";
        const QByteArray text = (engineLevel ? "[Engine]\nThrow=" + op.toLatin1() + "\n" : QByteArray()) +
            drives({"WriteSeconds=0.2", faulty.constData(), "WriteSeconds=0.2"});
        BurnFixture f;
        QVERIFY(f.start(text));

        if (engineLevel) {
            // Nothing can be listed or burnt: the program says so and closes.
            QTRY_VERIFY_WITH_TIMEOUT(f.window.isNull(), Limit);
            QCOMPARE(boxes.boxes.size(), std::size_t(1));
            QCOMPARE(boxes.boxes[0].icon, platform::MessageIcon::Error);
            if (op == QLatin1String("CreateDataImage"))
                QVERIFY2(boxes.boxes[0].text.contains(op), qPrintable(boxes.boxes[0].text));
            else
                QCOMPARE(boxes.boxes[0].text, QStringLiteral("Unable to detect recorder."));
            return;
        }
        QVERIFY(f.window);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(f.recorders().topLevelItemCount(), 1);
        QCOMPARE(f.recorderRow(0)->text(0), QStringLiteral("Recorder 0"));
        // What was listed still works.
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), Limit);
        QCOMPARE(f.status(0), Success);
        settled(f);
    }

    // ---- refresh, eject and load: the window closes, the row says what failed.

    void deviceCommands_data()
    {
        QTest::addColumn<QString>("op");
        addRows("refresh",
                {"GetDevice", "ReleaseDevice", "IsUnitReady", "get_MediaInfo", "get_MediaType", "get_TrackCount",
                 "GetTrackInfo", "get_IsBlank"});
        addRows("eject", {"GetDevice", "ReleaseDevice", "OpenTray"});
        addRows("load", {"GetDevice", "ReleaseDevice", "CloseTray"});
    }

    void deviceCommands()
    {
        QFETCH(QString, op);
        const QString place = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(':'), 0, 0);
        MessageRecorder boxes;
        BurnFixture f;
        QVERIFY(f.start(drives({"", "", ""})));
        const bool load = place == QLatin1String("load");
        if (load)
            for (int d = 0; d < 3; ++d)
                f.sim->changeDrive(d, [](engine::sim::SimDriveState& s) { s.trayOpen = true; });
        RowHistory history(&f.recorders());
        inject(f, op);

        QVERIFY(runBounded([&] {
            if (place == QLatin1String("refresh"))
                QVERIFY(testsupport::press(f.window->btn_Refresh));
            else if (place == QLatin1String("eject"))
                QVERIFY(testsupport::press(f.window->btn_Eject));
            else
                QVERIFY(testsupport::press(f.window->btn_Load));
        }));
        settled(f);

        if (levelOf(op) == Level::Engine) {
            // No recorder could be opened: one error box, nothing moved.
            QCOMPARE(boxes.boxes.size(), std::size_t(1));
            QVERIFY2(boxes.boxes[0].text.contains(op), qPrintable(boxes.boxes[0].text));
            for (int d = 0; d < 3; ++d)
                QCOMPARE(f.sim->driveState(d).trayOpen, load);
            return;
        }
        QVERIFY(boxes.boxes.empty());
        QVERIFY2(history.showed(1, op), qPrintable(history.texts[1].join(QStringLiteral(" | "))));
        if (place == QLatin1String("refresh")) {
            QVERIFY2(f.recorderRow(1)->text(1).contains(op), qPrintable(f.recorderRow(1)->text(1)));
            QCOMPARE(f.recorderRow(0)->text(1), QStringLiteral("Empty DVD-R"));
            QCOMPARE(f.recorderRow(2)->text(1), QStringLiteral("Empty DVD-R"));
        } else {
            // The others' trays moved; the failing one's did not.
            for (int d : {0, 2})
                QCOMPARE(f.sim->driveState(d).trayOpen, !load);
            QCOMPARE(f.sim->driveState(1).trayOpen, load);
        }
    }

    // ---- the burn: worker, write error, end sequence.

    void burn_data()
    {
        QTest::addColumn<QString>("op");
        addRows("worker",
                {"GetDevice", "IsUnitReady", "get_MediaInfo", "get_MediaType", "get_TrackCount", "GetTrackInfo",
                 "get_IsBlank", "get_FreeBlocks", "ReserveDevice", "put_TestWrite", "put_Finalize",
                 "put_BufferUnderrunProtection", "put_ImageID", "put_WriteMode", "put_Verify", "WriteImage"});
        addRows("write error", {"get_ErrorType", "get_InnerError", "get_Description"});
        addRows("end sequence", {"get_Result", "ReleaseDevice", "OpenTray"});
    }

    void burn()
    {
        QFETCH(QString, op);
        const QString place = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(':'), 0, 0);
        MessageRecorder boxes;
        BurnFixture f;
        const bool writeError = place == QLatin1String("write error");
        QVERIFY(f.start(
            drives({"WriteSeconds=0.2", writeError ? "WriteSeconds=0.2\nOutcome=fail\nErrorType=1" : "WriteSeconds=0.2",
                    "WriteSeconds=0.2"})));
        f.useImage(2048);
        inject(f, op);
        QVERIFY(testsupport::press(f.window->btn_Burn));

        if (levelOf(op) == Level::Engine) {
            // No recorder could be opened: the burn does not start.
            QCOMPARE(boxes.boxes.size(), std::size_t(1));
            QVERIFY2(boxes.boxes[0].text.contains(op), qPrintable(boxes.boxes[0].text));
            QCOMPARE(f.window->page(), 0);
            settled(f);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), Limit);
        QVERIFY(f.window->btn_Cancel->isEnabled());
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
        QVERIFY(boxes.boxes.empty());
        for (int row : {0, 2}) {
            QCOMPARE(f.status(row), Success);
            QCOMPARE(f.icon(row), 3);
        }
        if (place == QLatin1String("end sequence")) {
            // The disc was written: the row tells so; only the tray or the release failed, and a
            // tray that did not open is said, as the operator waits for the disc.
            QCOMPARE(f.status(1),
                     op == QLatin1String("OpenTray")
                         ? Success + QStringLiteral(" OpenTray failed on Recorder 1 (simulated)")
                         : Success);
            QCOMPARE(f.icon(1), 3);
        } else {
            QVERIFY2(f.status(1).contains(op), qPrintable(f.status(1)));
            QCOMPARE(f.icon(1), writeError ? 4 : 1);
            // A recorder that failed before its write is not left reserved.
            QVERIFY(!f.sim->driveState(1).reserved);
        }
        settled(f);
    }

    // ---- cancel: a recorder that cannot be cancelled finishes its write, the others stop.

    void cancel()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=30", "WriteSeconds=1.5", "WriteSeconds=30"})));
        f.useImage(2048);
        f.sim->setThrows(1, {QStringLiteral("CancelWrite")});
        QVERIFY(testsupport::press(f.window->btn_Burn));
        for (int row = 0; row < 3; ++row)
            QTRY_VERIFY_WITH_TIMEOUT(f.status(row).startsWith(QStringLiteral("Writing")), Limit);
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), Limit);
        QCOMPARE(f.status(0), Cancelled);
        QCOMPARE(f.status(2), Cancelled);
        QCOMPARE(f.status(1), Success);
        settled(f);
    }
};

QUORVEL_TEST_MAIN(TestFaultSweep)
#include "test_fault_sweep.moc"
