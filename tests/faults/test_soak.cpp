// Many burns in a row on eight simulated recorders with random outcomes, random cancels, and
// refreshes, ejects and loads in between: every burn ends, no slot stays busy, no thread or
// window is left behind, and memory stays flat.
//
// The CI run is short. A long run by hand:
//   QUORVEL_SOAK_BURNS=1500 QTEST_FUNCTION_TIMEOUT=3600000 ctest -R test_soak -V
// prints the resident memory along the way. QUORVEL_SEED repeats a run (its seed is printed).

#include "FaultFixture.h"

#include <QPushButton>
#include <QRandomGenerator>

using engine::sim::SimDriveState;
using engine::sim::SimTrack;
using engine::sim::TrackKind;
using testsupport::BurnFixture;
using testsupport::drives;

namespace {

// Outcomes fixed per recorder; the round adds its own faults on top.
QByteArray eightRecorders()
{
    return drives({"WriteSeconds=0.15", "WriteSeconds=0.25\nOutcome=fail\nFailAtPercent=30",
                   "WriteSeconds=0.1", "WriteSeconds=0.3\nOutcome=fail\nErrorType=1",
                   "WriteSeconds=0.2\nIgnoreCancel=1", "WriteSeconds=0.1", "WriteSeconds=0.35",
                   "WriteSeconds=0.2"});
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void manyBurnsInARow()
    {
        const int burns = faults::envNumber("QUORVEL_SOAK_BURNS", 12);
        const auto seed = static_cast<quint32>(faults::envNumber("QUORVEL_SEED", int(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff)));
        qInfo("QUORVEL_SEED=%u, %d burns", seed, burns);
        QRandomGenerator random(seed);

        BurnFixture f;
        QVERIFY(f.start(eightRecorders()));
        f.useImage(2048 * 50);
        const int threads = faults::ownThreadCount();
        const qsizetype windows = QApplication::topLevelWidgets().size();
        long rssAtWarmUp = 0;

        for (int burn = 1; burn <= burns; ++burn) {
            // The simulated engine logs every call for the tests; that log is not the program's.
            f.sim->clearCallLog();
            // This round's discs and faults.
            for (int d = 0; d < 8; ++d) {
                const int dice = random.bounded(12);
                f.sim->changeDrive(d, [&](SimDriveState& s) {
                    s.trayOpen = false;
                    s.ready = dice != 0;
                    s.mediaType = dice == 1 ? 0 : 3;
                    s.trackCount = 1;
                    s.tracks = {dice == 2 ? SimTrack{TrackKind::Written, 0} : SimTrack{TrackKind::Blank, 100000}};
                });
                QStringList throws;
                if (dice == 3)
                    throws << QStringLiteral("WriteImage");
                if (dice == 4)
                    throws << QStringLiteral("CancelWrite");
                if (dice == 5)
                    throws << QStringLiteral("OpenTray");
                f.sim->setThrows(d, throws);
            }
            f.window->BurnSettings.TestMode = random.bounded(3) == 0;
            f.window->BurnSettings.Eject = random.bounded(2) == 0;

            f.window->btn_BurnClick();
            QCOMPARE(f.window->page(), 1);
            if (random.bounded(3) == 0)
                QTest::qWait(random.bounded(400));
            if (!f.burnEnded() && f.window->btn_Cancel->isEnabled())
                f.window->btn_CancelClick();
            QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);

            for (int row = 0; row < 8; ++row) {
                const int icon = f.icon(row);
                QVERIFY2(icon == 1 || icon == 3 || icon == 4, qPrintable(QStringLiteral("burn %1, row %2: icon %3").arg(burn).arg(row).arg(icon)));
            }
            for (int k = 1; k <= SlotCount; ++k)
                QVERIFY(!f.window->slot(k).Busy.load());
            QCOMPARE(f.sim->runningWrites(), 0);

            // Back to the project page, which re-reads the discs; now and then a tray command.
            QVERIFY(faults::runBounded([&] { f.window->btn_CancelClick(); }));
            QCOMPARE(f.window->page(), 0);
            const int command = random.bounded(4);
            if (command == 1)
                QVERIFY(faults::runBounded([&] { f.window->btn_EjectClick(); }));
            else if (command == 2)
                QVERIFY(faults::runBounded([&] { f.window->btn_LoadClick(); }));
            else if (command == 3)
                QVERIFY(faults::runBounded([&] { f.window->btn_RefreshClick(); }));

            QTRY_VERIFY_WITH_TIMEOUT(faults::ownThreadCount() <= threads, 5000);
            QTest::qWait(1); // deferred deletes
            QCOMPARE(QApplication::topLevelWidgets().size(), windows);
            if (burn == std::min(burns, 20))
                rssAtWarmUp = faults::residentKiB();
            if (burn % 100 == 0 || burn == burns)
                qInfo("burn %d: resident %ld KiB", burn, faults::residentKiB());
        }
        const long growth = faults::residentKiB() - rssAtWarmUp;
        qInfo("resident memory grew by %ld KiB after the first %d burns", growth, std::min(burns, 20));
        // Only a long run can tell a leak from the allocator's own slack.
        if (burns >= 500)
            QVERIFY2(growth < 4096, "memory keeps growing");
    }
};

QUORVEL_TEST_MAIN(TestSoak)
#include "test_soak.moc"
