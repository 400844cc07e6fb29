// SPDX-License-Identifier: GPL-2.0-or-later
// Closing the program at a random moment of start-up, refresh, eject, load or a burn, by the
// File menu's Exit, by Alt+Backspace (back to the welcome screen), by the window manager or by a
// signal (SIGINT, SIGTERM, SIGHUP): it never crashes or hangs, leaves no thread or window behind,
// and saves the settings. A logout is refused while a burn runs.
//
// QUORVEL_CLOSE_ROUNDS sets the rounds per case (2), QUORVEL_SEED the random seed (printed).

#include "Press.h"
#include "FaultFixture.h"

#include "app/TerminationExit.h"
#include "settings/BurnSettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWindow>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

using testsupport::drives;
using testsupport::MessageRecorder;

namespace {

// The window manager's close: refused by Qt itself while a modal window blocks the target, so
// it then goes to the modal window, as a user's click on the task bar would.
void windowManagerClose(QWidget* window)
{
    QWidget* target = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window;
    if (!target->windowHandle())
        return;
    QCloseEvent close;
    QApplication::sendEvent(target->windowHandle(), &close);
}

QByteArray eightRecorders()
{
    // Outcomes of every kind, so that a close meets slots in every state.
    return drives({"WriteSeconds=0.6", "WriteSeconds=0.3\nOutcome=fail", "Ready=0", "WriteSeconds=1", "MediaType=0",
                   "WriteSeconds=0.5\nIgnoreCancel=1", "WriteSeconds=0.8", "Track1=written"});
}

} // namespace

class TestCloseAnytime : public QObject {
    Q_OBJECT

    QRandomGenerator m_random;
    int m_rounds = 2;

private slots:
    void initTestCase()
    {
        const auto seed = static_cast<quint32>(
            faults::envNumber("QUORVEL_SEED", static_cast<int>(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff)));
        qInfo("QUORVEL_SEED=%u", seed);
        m_random.seed(seed);
        m_rounds = faults::envNumber("QUORVEL_CLOSE_ROUNDS", 2);
    }

    void closeAtARandomMoment_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("way");
        for (const char* moment : {"start-up", "refresh", "eject", "load", "burn"})
            for (const char* way : {"Exit", "Alt+Backspace", "window manager", "signal"})
                QTest::addRow("%s, %s", moment, way) << QString::fromLatin1(moment) << QString::fromLatin1(way);
    }

    void closeAtARandomMoment()
    {
        QFETCH(QString, moment);
        QFETCH(QString, way);
        for (int round = 0; round < m_rounds; ++round) {
            const int delayMs = moment == QLatin1String("burn") ? m_random.bounded(1500) : m_random.bounded(150);
            closeOnce(moment, way, delayMs);
            if (QTest::currentTestFailed()) {
                qWarning("failed with a close after %d ms", delayMs);
                return;
            }
        }
    }

    void aLogoutIsRefusedWhileABurnRuns()
    {
        MessageRecorder boxes;
        const QString settingsPath = settings::settingsFilePath();
        QFile::remove(settingsPath);
        testsupport::BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=30", "WriteSeconds=30"})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.sim->driveState(0).writing && f.sim->driveState(1).writing, 10000);

        bool asked = false;
        QVERIFY(!f.window->sessionMayEnd([&] { return asked = true; }));
        QVERIFY(asked);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.front().text, QStringLiteral("Please wait until the burn process has ended."));
        // Without leave to show a box it is refused all the same.
        QVERIFY(!f.window->sessionMayEnd([] { return false; }));
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(f.sim->driveState(0).writing && f.sim->driveState(1).writing);
        QCOMPARE(f.window->page(), 1);

        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        f.window->BurnSettings.TestMode = true;
        QVERIFY(f.window->sessionMayEnd([] { return true; }));
        QCOMPARE(boxes.boxes.size(), 1);
        settings::TBurnSettings saved;
        QVERIFY2(QFile::exists(settingsPath), "the logout did not save the settings");
        settings::loadSettingsFile(saved, settingsPath);
        QVERIFY(saved.TestMode.load());
    }

private:
    void closeOnce(const QString& moment, const QString& way, int delayMs)
    {
        MessageRecorder boxes;                                  // Alt+Backspace finds no welcome screen and says so
        boxes.answerToQuestions = platform::MessageAnswer::Yes; // leave a running burn
        testsupport::ExecutableDir exeDir;
        const QString settingsPath = settings::settingsFilePath();
        QFile::remove(settingsPath);
        QTemporaryDir imageDir;
        const QString image = imageDir.filePath(QStringLiteral("image.iso"));
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(2048));
        }
        // As main() has it: the loop is told to end only once the window has gone.
        int quitStatus = -1;
        bool quitWithWindowOpen = false;
        // Seen as a plain widget: the quit may come from the window's destroyed signal, when it
        // is no longer a Tfrm_Main.
        QPointer<QWidget> windowWidget;
        QPointer<Tfrm_Main> window;
        std::optional<TerminationExit> termination;
        const int signal = std::array{SIGINT, SIGTERM, SIGHUP}.at(m_random.bounded(3));
        if (way == QLatin1String("signal"))
            termination.emplace([&](int status) {
                quitStatus = status;
                quitWithWindowOpen = windowWidget && windowWidget->isVisible();
            });
        const int threadsBefore = faults::ownThreadCount();

        QString reason;
        std::unique_ptr<engine::SimEngine> engine = engine::createSimEngineFromText(eightRecorders(), &reason);
        QVERIFY2(engine, qPrintable(reason));
        engine::SimEngine* sim = engine.get();
        // Slow every call a little, so that the moments of a command last long enough to be hit.
        sim->setCallHook([](const QString&) { std::this_thread::sleep_for(std::chrono::microseconds(700)); });
        window = new Tfrm_Main(std::move(engine));
        windowWidget = window.data();
        const bool eject = m_random.bounded(2) == 1, testMode = m_random.bounded(2) == 1;
        window->BurnSettings.Eject = eject;
        window->BurnSettings.TestMode = testMode;
        window->txt_Image->setText(image);

        const auto close = [window, way, signal] {
            if (!window)
                return;
            // Exit directly, as the moment may be one where a modal window hides the menu:
            // what is tested is a close at any moment, however it comes.
            if (way == QLatin1String("Exit"))
                window->Exit1->trigger();
            else if (way == QLatin1String("signal"))
                ::raise(signal);
            else if (way == QLatin1String("Alt+Backspace"))
                QTest::keyClick(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                  : static_cast<QWidget*>(window.data()),
                                Qt::Key_Backspace, Qt::AltModifier);
            else
                windowManagerClose(window);
        };

        if (moment == QLatin1String("start-up")) {
            QTimer::singleShot(delayMs, close);
            window->show();
        } else {
            window->show();
            QVERIFY(QTest::qWaitFor(
                [&] { return !window || (window->startupSequenceDone() && !QApplication::activeModalWidget()); },
                20000));
            QVERIFY(window);
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window, 20000));
            QTimer::singleShot(delayMs, close);
            if (moment == QLatin1String("refresh"))
                QVERIFY(faults::runBounded([&] { testsupport::press(window->btn_Refresh); }));
            else if (moment == QLatin1String("eject"))
                QVERIFY(faults::runBounded([&] { testsupport::press(window->btn_Eject); }));
            else if (moment == QLatin1String("load"))
                QVERIFY(faults::runBounded([&] { testsupport::press(window->btn_Load); }));
            else
                QVERIFY(testsupport::press(window->btn_Burn));
        }

        // Whatever the close did, the program settles: closed, or idle with no window open.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !window ||
                    (window->startupSequenceDone() && !QApplication::activeModalWidget() && !window->anySlotBusy());
            },
            15000));
        if (termination) {
            // Nothing refuses a signal's close: the window goes by itself, then the loop ends.
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
            QTRY_COMPARE(quitStatus, 128 + signal);
            QVERIFY(!quitWithWindowOpen);
            QCOMPARE(termination->exitStatus(0), 128 + signal);
        }
        // A close that was refused (the title bar's on the progress page) or never reached the
        // window (a key press on a modal window) is followed by the user's own Exit.
        if (window) {
            if (window->page() == 1)
                QTRY_VERIFY_WITH_TIMEOUT(!window || window->btn_Exit->isEnabled(), 10000);
            // Directly: a close already under way may have hidden the window, which then waits
            // for its command to end; the Exit must change nothing then.
            if (window)
                window->Exit1->trigger();
        }
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        QTest::qWait(1); // deferred deletes
        QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window outlived the program's close");
        QTRY_VERIFY2_WITH_TIMEOUT(faults::ownThreadCount() <= threadsBefore, "a thread outlived the program's close",
                                  5000);

        settings::TBurnSettings saved;
        saved.Eject = !eject;
        saved.TestMode = !testMode;
        QVERIFY2(QFile::exists(settingsPath), "the close did not save the settings");
        settings::loadSettingsFile(saved, settingsPath);
        QCOMPARE(saved.Eject.load(), eject);
        QCOMPARE(saved.TestMode.load(), testMode);
        for (const auto& box : boxes.boxes)
            QVERIFY2(box.text == QStringLiteral("Unable to launch the Welcome Screen.") ||
                         box.text == QStringLiteral("Writing is in progress. Stop every recorder and close?"),
                     qPrintable(box.text));
    }
};

QUORVEL_TEST_MAIN(TestCloseAnytime)
#include "test_close_anytime.moc"
