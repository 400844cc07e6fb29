// SPDX-License-Identifier: GPL-2.0-or-later
// Faults that the fault, close and soak tests found, each shown by the smallest case.

#include "Press.h"
#include "FaultFixture.h"

#include "app/TerminationExit.h"
#include "devices/DeviceWorkWindow.h"
#include "settings/BurnSettings.h"

#include <QAction>
#include <QFile>

#include <QPushButton>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

using testsupport::BurnFixture;
using testsupport::drives;

namespace {

const QString Success = QStringLiteral("Burn process completed successfully.");
const QString Cancelled = QStringLiteral("Operation cancelled by user.");

} // namespace

class TestMendedFaults : public QObject {
    Q_OBJECT

private slots:
    void aCancelThatFailsRightAfterTheWriteStartedLeavesTheSlotToItsWrite()
    {
        // The user cancels while slot 2 configures its job; the worker then starts the write and
        // passes the cancel on, which the recorder refuses. The write goes on, so the slot must
        // stay busy until it ends, not end the burn under a recorder that is still writing.
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=30", "WriteSeconds=1"})));
        f.useImage(2048);
        f.sim->setThrows(1, {QStringLiteral("CancelWrite")});
        std::atomic<bool> cancelled{false};
        f.sim->setCallHook([&](const QString& call) {
            if (call.startsWith(QLatin1String("Job2.put_WriteMode")) && !cancelled.exchange(true))
                platform::send([&] { testsupport::press(f.window->btn_Cancel); });
        });
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        f.sim->setCallHook({});
        QVERIFY(cancelled);
        QCOMPARE(f.sim->runningWrites(), 0);
        QCOMPARE(f.status(0), Cancelled);
        QCOMPARE(f.status(1), Success);
    }

    void theBurnEndsOnlyWhenEveryEndSequenceHasFinished()
    {
        // Slot 2 ends first and its tray takes long to open; slot 1 ends after it. Until the tray
        // has opened the burn is not over: "Advance" would start a refresh on the slots that the
        // late end sequence then clears.
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=0.8", "WriteSeconds=0.2"})));
        f.useImage(2048);
        testsupport::CallGate slowTray(QStringLiteral("Drive1.OpenTray"));
        f.sim->setCallHook([&](const QString& call) { slowTray(call); });
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(slowTray.reached() && f.logged(QStringLiteral("Drive0.OpenTray")), 10000);
        QTest::qWait(300);
        QVERIFY(!f.burnEnded());
        QVERIFY(!f.window->btn_Exit->isEnabled());
        QCOMPARE(f.status(0), Success);
        QCOMPARE(f.status(1), Success); // the row shows the write's end at once
        slowTray.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        f.sim->setCallHook({});
        for (int k = 1; k <= SlotCount; ++k)
            QVERIFY(!f.window->slot(k).inUse());
    }

    void aCloseDuringStartUpWaitsForIt_data()
    {
        QTest::addColumn<bool>("duringEnumeration");
        QTest::newRow("before the start-up sequence ran") << false;
        QTest::newRow("during the enumeration") << true;
    }

    void aCloseDuringStartUpWaitsForIt()
    {
        // Closed before its start-up timer fired, the window must not start up any more: the
        // enumeration window would run on a window whose deletion is already under way. Closed
        // during the enumeration, it waits for it: the worker fills the window's list and the
        // start-up sequence runs on inside the window's handler.
        QFETCH(bool, duringEnumeration);
        QString reason;
        auto engine = engine::createSimEngineFromText(drives({"", "", ""}), &reason);
        QVERIFY(engine);
        QPointer<Tfrm_Main> window = new Tfrm_Main(std::move(engine));
        Tfrm_Main* const receiver = window.data(); // for the worker's thread, which QPointer is not for
        auto* sim = dynamic_cast<engine::SimEngine*>(&window->Burner());
        std::atomic<bool> listedAll{false};
        std::atomic<bool> closed{false};
        auto close = [&] {
            // Triggered directly: the menu is behind the enumeration's modal window, and what
            // is tested is a close that comes then all the same.
            window->Exit1->trigger();
            closed = true;
        };
        // The enumeration's first look at a recorder asks for the close and goes on only once
        // the close has come: it lands inside the enumeration however loaded the machine is.
        sim->setCallHook([&](const QString& call) {
            if (duringEnumeration && call == QLatin1String("Drive0.get_DeviceIndex") && !closed) {
                QMetaObject::invokeMethod(receiver, close, Qt::QueuedConnection);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!closed && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (call == QLatin1String("Drive2.get_DeviceIndex"))
                listedAll = true;
        });
        if (!duringEnumeration)
            QTimer::singleShot(0, receiver, close);
        QFile::remove(settings::settingsFilePath());
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        QVERIFY(closed);
        QCOMPARE(listedAll.load(), duringEnumeration);
        QVERIFY(QFile::exists(settings::settingsFilePath()));
    }

    void aSecondSignalEndsTheProgramAtOnceWithTheSettingsSaved()
    {
        // The first signal's close waits for a write that does not stop; the user insists. Ending
        // the program is replaced by recording the status, so the test lives on.
        QFile::remove(settings::settingsFilePath());
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=3\nIgnoreCancel=1"})));
        f.useImage(2048);
        std::atomic<int> endedWith{0};
        int quitStatus = 0;
        std::optional<TerminationExit> termination;
        termination.emplace([&](int status) { quitStatus = status; }, [&](int status) { endedWith = status; });
        f.window->BurnSettings.TestMode = true;
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.sim->runningWrites() == 1, 10000);
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->btn_Cancel->isEnabled(), 10000);
        QVERIFY(!QFile::exists(settings::settingsFilePath()));

        ::raise(SIGINT);
        QTRY_COMPARE_WITH_TIMEOUT(endedWith.load(), 128 + SIGINT, 10000);
        QVERIFY(f.window);
        settings::TBurnSettings saved;
        settings::loadSettingsFile(saved, settings::settingsFilePath());
        QVERIFY2(saved.TestMode.load(), "the settings were not saved");

        // Here the program lives on: the write ends, and the first signal's close with it.
        QTRY_VERIFY_WITH_TIMEOUT(f.window.isNull(), 15000);
        QCOMPARE(quitStatus, 128 + SIGTERM);
        QCOMPARE(endedWith.load(), 128 + SIGINT);
    }

    void aClosedCommandWindowIgnoresTheEndsOfItsWorkersStillQueued()
    {
        // The last done flag closes the window; the ends of the other workers may still wait in
        // the UI channel when it is gone (shown under AddressSanitizer).
        BurnFixture f;
        QVERIFY(f.start(drives({"", "", ""})));
        f.window->AssignSlots();
        {
            auto refresh = devices::createRefreshWindow(f.window);
            refresh->StartWorkers();
            const auto ended = [&] {
                for (int n = 1; n <= 3; ++n)
                    if (refresh->thr_Refresh.at(std::size_t(n - 1)).isRunning())
                        return false;
                return true;
            };
            for (int i = 0; i < 1000 && !ended(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            QVERIFY(ended());
        }
        QVERIFY(platform::UiChannel::instance()->drain() > 0);
        f.window->ClearSlots();
    }
};

QUORVEL_TEST_MAIN(TestMendedFaults)
#include "test_mended_faults.moc"
