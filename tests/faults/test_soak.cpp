// SPDX-License-Identifier: GPL-2.0-or-later
// Many burns in a row on eight simulated recorders with random outcomes, random cancels, and
// refreshes, ejects and loads in between: every burn ends, no slot stays busy, no thread,
// window or descriptor is left behind, and the heap stays flat.
//
// The CI run is short (12 burns): after the first third the heap may grow by less than the
// image's size in all the burns that follow, so that one image-sized buffer lost per burn fails it
// (the heap in use is counted, not the resident size, which moves in the allocator's steps).
// A long run by hand:
//   QUORVEL_SOAK_BURNS=1500 QTEST_FUNCTION_TIMEOUT=3600000 ctest -R test_soak -V
// prints the resident memory along the way and holds it to 4 MiB of growth after the first 20
// burns. QUORVEL_SEED repeats a run (its seed is printed).

#include "Press.h"
#include "FaultFixture.h"

#include <QPushButton>
#include <QRandomGenerator>

#include <array>

using engine::sim::SimDriveState;
using engine::sim::SimTrack;
using engine::sim::TrackKind;
using testsupport::BurnFixture;
using testsupport::drives;

namespace {

// Outcomes fixed per recorder; the round adds its own faults on top.
QByteArray eightRecorders()
{
    return drives({"WriteSeconds=0.15", "WriteSeconds=0.25\nOutcome=fail\nFailAtPercent=30", "WriteSeconds=0.1",
                   "WriteSeconds=0.3\nOutcome=fail\nErrorType=1", "WriteSeconds=0.2\nIgnoreCancel=1",
                   "WriteSeconds=0.1", "WriteSeconds=0.35", "WriteSeconds=0.2"});
}

struct RowEnd {
    int icon;
    QString text;
    bool operator==(const RowEnd&) const = default;
};

// How a recorder's row ends when nobody cancels: the round's fault (the dice), else the
// outcome its section configures. A tray that fails to open after a good write is said after
// the success.
RowEnd configuredEnd(int drive, int dice, bool trayOpens)
{
    switch (dice) {
    case 0: return {1, QStringLiteral("The drive is not ready.")};
    case 1: return {1, QStringLiteral("There is no disc in the drive.")};
    case 2: return {1, QStringLiteral("The disc is not empty.")};
    case 3: return {1, QStringLiteral("WriteImage failed on Recorder %1 (simulated)").arg(drive)};
    default: break;
    }
    if (drive == 1)
        return {4, QStringLiteral("Simulated write error.")};
    if (drive == 3)
        return {4, QStringLiteral("Simulated recorder error.")};
    const QString success = QStringLiteral("Burn process completed successfully.");
    if (dice == 5 && trayOpens)
        return {3, success + QStringLiteral(" OpenTray failed on Recorder %1 (simulated)").arg(drive)};
    return {3, success};
}

// The ends a row may show after a cancel that found it showing statusAtCancel. A row still
// checking its disc may be stopped before its write starts (or, in a race with the worker's
// last look, just after); a write under way is stopped only if its recorder takes cancels.
QList<RowEnd> possibleEnds(int drive, int dice, bool trayOpens, bool cancelled, bool writingAtCancel,
                           const QString& statusAtCancel)
{
    const RowEnd configured = configuredEnd(drive, dice, trayOpens);
    if (!cancelled || !writingAtCancel || dice <= 2)
        return {configured};
    const RowEnd stopped{4, QStringLiteral("Operation cancelled by user.")};
    const bool checking = statusAtCancel.isEmpty() || statusAtCancel == QStringLiteral("Checking disc...");
    const bool refusesCancels = drive == 4 || dice == 4;
    if (checking || !refusesCancels)
        return {configured, stopped};
    return {configured};
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void manyBurnsInARow()
    {
        const int burns = faults::envNumber("QUORVEL_SOAK_BURNS", 12);
        const auto seed = static_cast<quint32>(
            faults::envNumber("QUORVEL_SEED", int(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff)));
        qInfo("QUORVEL_SEED=%u, %d burns", seed, burns);
        QRandomGenerator random(seed);

        BurnFixture f;
        QVERIFY(f.start(eightRecorders()));
        // The simulated engine never reads it: its size costs no time, and is what the heap
        // check holds the growth to.
        constexpr qint64 imageBytes = 4 * 1024 * 1024;
        f.useImage(imageBytes);
        const int threads = faults::ownThreadCount();
        const qsizetype windows = QApplication::topLevelWidgets().size();
        long rssAtWarmUp = 0;
        // The first burns fill Qt's and the engine's caches; after them every burn should give
        // back what it took.
        const int warmUpBurns = std::max(1, std::min(burns / 3, 20));
        long long heapAtWarmUp = 0;
        int descriptorsAtWarmUp = 0;

        for (int burn = 1; burn <= burns; ++burn) {
            std::array<int, 8> dice{};
            // The simulated engine logs every call for the tests; that log is not the program's.
            f.sim->clearCallLog();
            // This round's discs and faults.
            for (int d = 0; d < 8; ++d) {
                const int fault = random.bounded(12);
                dice.at(static_cast<std::size_t>(d)) = fault;
                f.sim->changeDrive(d, [&](SimDriveState& s) {
                    s.trayOpen = false;
                    s.ready = fault != 0;
                    s.mediaType = fault == 1 ? 0 : 3;
                    s.trackCount = 1;
                    s.tracks = {fault == 2 ? SimTrack{TrackKind::Written, 0} : SimTrack{TrackKind::Blank, 100000}};
                });
                QStringList throws;
                if (fault == 3)
                    throws << QStringLiteral("WriteImage");
                if (fault == 4)
                    throws << QStringLiteral("CancelWrite");
                if (fault == 5)
                    throws << QStringLiteral("OpenTray");
                f.sim->setThrows(d, throws);
            }
            f.window->BurnSettings.TestMode = random.bounded(3) == 0;
            f.window->BurnSettings.Eject = random.bounded(2) == 0;
            const bool trayOpens = f.window->BurnSettings.Eject.load() && !f.window->BurnSettings.TestMode.load();

            QVERIFY(testsupport::press(f.window->btn_Burn));
            QCOMPARE(f.window->page(), 1);
            if (random.bounded(3) == 0)
                QTest::qWait(random.bounded(400));
            std::array<bool, 8> writingAtCancel{};
            std::array<QString, 8> statusAtCancel;
            const bool cancelled = !f.burnEnded() && f.window->btn_Cancel->isEnabled();
            if (cancelled) {
                for (int row = 0; row < 8; ++row) {
                    writingAtCancel.at(static_cast<std::size_t>(row)) = f.window->Burn->writing(row + 1);
                    statusAtCancel.at(static_cast<std::size_t>(row)) = f.status(row);
                }
                QVERIFY(testsupport::press(f.window->btn_Cancel));
            }
            QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);

            for (int row = 0; row < 8; ++row) {
                const auto r = static_cast<std::size_t>(row);
                const RowEnd shown{f.icon(row), f.status(row)};
                const QList<RowEnd> expected =
                    possibleEnds(row, dice.at(r), trayOpens, cancelled, writingAtCancel.at(r), statusAtCancel.at(r));
                QVERIFY2(expected.contains(shown),
                         qPrintable(QStringLiteral("burn %1, row %2 (fault %3%4): icon %5, \"%6\"")
                                        .arg(burn)
                                        .arg(row)
                                        .arg(dice.at(r))
                                        .arg(cancelled ? QStringLiteral(", cancelled at \"") + statusAtCancel.at(r) +
                                                     QLatin1Char('"')
                                                       : QString())
                                        .arg(shown.icon)
                                        .arg(shown.text)));
            }
            for (int k = 1; k <= SlotCount; ++k)
                QVERIFY(!f.window->Burn->busy(k));
            QCOMPARE(f.sim->runningWrites(), 0);

            // Back to the project page, which re-reads the discs; now and then a tray command.
            QVERIFY(faults::runBounded([&] { testsupport::press(f.window->btn_Cancel); }));
            QCOMPARE(f.window->page(), 0);
            const int command = random.bounded(4);
            if (command == 1)
                QVERIFY(faults::runBounded([&] { testsupport::press(f.window->btn_Eject); }));
            else if (command == 2)
                QVERIFY(faults::runBounded([&] { testsupport::press(f.window->btn_Load); }));
            else if (command == 3)
                QVERIFY(faults::runBounded([&] { testsupport::press(f.window->btn_Refresh); }));

            QTRY_VERIFY_WITH_TIMEOUT(faults::ownThreadCount() <= threads, 5000);
            QTest::qWait(1); // deferred deletes
            QCOMPARE(QApplication::topLevelWidgets().size(), windows);
            if (burn == std::min(burns, 20))
                rssAtWarmUp = faults::residentKiB();
            if (burn == warmUpBurns) {
                heapAtWarmUp = faults::heapInUseBytes();
                descriptorsAtWarmUp = faults::openDescriptorCount();
            }
            if (burn % 100 == 0 || burn == burns)
                qInfo("burn %d: resident %ld KiB", burn, faults::residentKiB());
        }
        const long long heapGrowth = faults::heapInUseBytes() - heapAtWarmUp;
        qInfo("the heap grew by %lld bytes in the %d burns after the first %d", heapGrowth, burns - warmUpBurns,
              warmUpBurns);
        QCOMPARE(faults::openDescriptorCount(), descriptorsAtWarmUp);
        // Caches still fill after the warm-up (about 60 KiB a burn over the first 30 burns, then
        // none): far below an image a burn.
        if (burns > warmUpBurns)
            QVERIFY2(heapGrowth < imageBytes, "the heap keeps growing");
        const long growth = faults::residentKiB() - rssAtWarmUp;
        qInfo("resident memory grew by %ld KiB after the first %d burns", growth, std::min(burns, 20));
        // Only a long run can tell a leak from the allocator's own slack.
        if (burns >= 500)
            QVERIFY2(growth < 4096, "memory keeps growing");
    }
};

QUORVEL_TEST_MAIN(TestSoak)
#include "test_soak.moc"
