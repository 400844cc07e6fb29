// SPDX-License-Identifier: GPL-2.0-or-later
// Cancel and leaving as an operator watching several recorders meets them: every row stays live
// until its own end, a cancel reaches writes that were just starting, a write that ignores the
// cancel is ended by the window after its deadline, and Exit, Return to Welcome Screen and the
// termination signals leave a running burn only as they should.

#include "Press.h"
#include "BurnFixture.h"

#include "app/TerminationExit.h"
#include "settings/BurnSettings.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <optional>

using namespace std::chrono_literals;
using testsupport::BurnFixture;
using testsupport::drives;
using testsupport::MessageRecorder;
using platform::MessageAnswer;

namespace {
const QString Success = QStringLiteral("Burn process completed successfully.");
const QString Cancelled = QStringLiteral("Operation cancelled by user.");
const QString Cancelling = QStringLiteral("Cancelling...");
const QString NoResponse = QStringLiteral("The recorder stopped responding.");
const QString StopAndClose = QStringLiteral("Writing is in progress. Stop every recorder and close?");
// Never ends by itself, nor for a cancel.
constexpr const char* Deaf = "WriteSeconds=0.1\nOutcome=silent\nIgnoreCancel=1";
// At 30 seconds this write outlasts the 10-second waits below, so a burn using it ends in time
// only if a cancel stops it.
constexpr const char* Slow = "WriteSeconds=30";

// The pattern is anchored at both ends, so "Writing to disc... 42%" matches while "Cancelling..."
// and the closing texts do not.
bool isProgress(const QString& text)
{
    static const QRegularExpression progress(QStringLiteral("^Writing to disc\\.\\.\\. \\d+%$"));
    return progress.match(text).hasMatch();
}
} // namespace

// Each test scripts its recorders through the strings given to drives(), starts a burn from the
// window and polls row texts while the event loop runs. Rows and recorders count from 0, but job
// and slot numbers count from 1, so row 0 belongs to Job1 and slot 1. Cancel deadlines are
// shortened before the burn starts, and call gates hold a worker at a named engine call so that
// the order of events is fixed.
class TestBurnCancel : public QObject {
    Q_OBJECT

private slots:
    void everyRowStaysLiveUntilItsOwnEnd()
    {
        // Recorder 0 fails early; recorder 1 writes on, and can still be cancelled.
        BurnFixture f;
        QVERIFY(
            f.start(drives({"WriteSeconds=1\nOutcome=fail\nFailAtPercent=3\nError=early failure", "WriteSeconds=4"})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(0), QStringLiteral("early failure"), 10000);
        QVERIFY(f.window->btn_Cancel->isEnabled());
        // Recording starts after row 0 has failed, so the percentages counted next were all shown
        // by row 1 while the other row was already over.
        testsupport::RowHistory history(f.window->lw_Progress);
        QTRY_VERIFY_WITH_TIMEOUT(history.texts[1].filter(QRegularExpression(QStringLiteral("\\d+%$"))).size() >= 3,
                                 10000);
        QVERIFY(isProgress(f.status(1)));
        QVERIFY(f.window->btn_Cancel->isEnabled());

        QVERIFY(testsupport::press(f.window->btn_Cancel));
        // Checked straight after the press, with no wait: the button goes dead at once, though the
        // burn still has to wind down.
        QVERIFY(!f.window->btn_Cancel->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        // The cancel must not overwrite the text of a row that had ended before it.
        QCOMPARE(f.status(0), QStringLiteral("early failure"));
        QCOMPARE(f.status(1), Cancelled);
    }

    void aCancelledRowKeepsSayingSoUntilItsEnd()
    {
        // The recorder refuses the cancel and writes on to the end; its progress is not shown.
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=1.5\nIgnoreCancel=1"})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(isProgress(f.status(0)), 10000);
        // The recorder starts before the press, so the first text it holds is the one the cancel
        // itself sets.
        testsupport::RowHistory history(f.window->lw_Progress);
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QCOMPARE(f.status(0), Cancelling);
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        // The whole list is compared, so a single percentage shown between the cancel and the end
        // would add an entry and fail the test.
        QCOMPARE(history.texts[0], (QStringList{Cancelling, Success}));
        QCOMPARE(f.icon(0), 3);
    }

    void aCancelJustBeforeTheWriteStartsReachesIt_data()
    {
        QTest::addColumn<QByteArray>("recorder");
        QTest::addColumn<QString>("end");
        QTest::newRow("recorder honours cancels") << QByteArray("WriteSeconds=1") << Cancelled;
        // This recorder writes to its end despite the cancel, so the row must report success and
        // not a cancel that had no effect.
        QTest::newRow("recorder refuses cancels") << QByteArray("WriteSeconds=0.3\nIgnoreCancel=1") << Success;
    }

    void aCancelJustBeforeTheWriteStartsReachesIt()
    {
        // The worker is held after its disc check, before it starts the write; the cancel then
        // finds no write to stop, so the worker must stop the write it starts.
        QFETCH(QByteArray, recorder);
        QFETCH(QString, end);
        // Declared before the fixture, and so destroyed after it, because the call hook set below
        // keeps a reference to this gate.
        testsupport::CallGate beforeWrite(QStringLiteral("Job1.put_WriteMode(5)"));
        BurnFixture f;
        QVERIFY(f.start(drives({recorder.constData()})));
        f.useImage(2048);
        f.sim->setCallHook([&beforeWrite](const QString& call) { beforeWrite(call); });
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(beforeWrite.reached(), 10000);
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        // The gate opens only after the press has been handled, which fixes the order: cancel
        // first, write second.
        beforeWrite.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), end);
        // The write is started once even though the cancel came first; the log below then shows
        // that it was also told to stop.
        QCOMPARE(f.writesTo(0), 1);
        const QStringList log = f.sim->callLog();
        // A list search by expression matches whole entries, so the trailing .* is needed to take
        // in the call's arguments.
        const qsizetype written = log.indexOf(QRegularExpression(QStringLiteral("Job1\\.WriteImage\\(.*")));
        QVERIFY(written >= 0);
        // The search begins at the write's own entry, so an earlier cancel does not count. With
        // the write at index 12 and no later cancel, the result is -1, which is not above 12.
        QVERIFY2(log.indexOf(QStringLiteral("Job1.CancelWrite"), written) > written,
                 "no cancel after the write started");
    }

    void aWriteThatIgnoresTheCancelIsEndedAtTheDeadline()
    {
        BurnFixture f;
        // Three different ends in one burn: a write that ignores the cancel, one that obeys it,
        // and a drive that is refused before writing.
        QVERIFY(f.start(drives({Deaf, Slow, "Ready=0"})));
        f.window->Burn->cancelDeadline = 300ms;
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        // Row 0 reaches 100% after 0.1 seconds and then reports no end, so the cancel meets a
        // write with nothing left to show, while row 1 is still in the middle of its own.
        QTRY_VERIFY_WITH_TIMEOUT(f.status(0) == QStringLiteral("Writing to disc... 100%") && isProgress(f.status(1)),
                                 10000);
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QCOMPARE(f.status(0), Cancelling);
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), NoResponse);
        QCOMPARE(f.icon(0), 4);
        // The row was given up without an end report from the recorder, so its timer has to be
        // stopped by the deadline handling.
        QVERIFY(!f.window->Timer[0]->isActive());
        QCOMPARE(f.status(1), Cancelled);
        QCOMPARE(f.status(2), QStringLiteral("The drive is not ready."));
        // The same button serves both purposes: once the burn has ended it reads Advance and is
        // enabled again, and pressing it leaves the finished page.
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
        QVERIFY(f.window->btn_Cancel->isEnabled());
    }

    void theAbandonedWritesLateEndDoesNotTouchTheNextBurn()
    {
        // Recorder 0 ignores the cancel and ends by itself later, while recorder 1, in the
        // same slot of the next burn, is still checking its disc.
        testsupport::CallGate check(QStringLiteral("Drive1.Track1.get_FreeBlocks"));
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=3\nIgnoreCancel=1", "WriteSeconds=0.2"})));
        f.window->Burn->cancelDeadline = 100ms;
        f.window->BurnSettings.Eject = false;
        f.useImage(2048);
        f.tickOnly({0});
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(isProgress(f.status(0)), 10000);
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), NoResponse);
        // The row has ended but the recorder is still writing. Without this overlap there would be
        // no late end for the next burn to be disturbed by.
        QCOMPARE(f.sim->runningWrites(), 1);

        QVERIFY(testsupport::press(f.window->btn_Cancel)); // Advance
        // Recorder 1 is now the only one ticked, so it takes row 0. From here status(0) speaks of
        // recorder 1, while writesTo(1) still counts by recorder.
        f.tickOnly({1});
        f.sim->setCallHook([&check](const QString& call) { check(call); });
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(check.reached(), 10000);
        // The new worker is held at its disc check while the old write runs out, so a change in
        // row 0 now could come only from the old write.
        QTRY_COMPARE_WITH_TIMEOUT(f.sim->runningWrites(), 0, 10000);
        QTest::qWait(100); // the old write's end status reaches the window
        QCOMPARE(f.status(0), QStringLiteral("Checking disc..."));
        QCOMPARE(f.icon(0), 0);
        // Slot 1 is the slot of row 0; the old write's end must not mark it free while the new
        // worker is still in it.
        QVERIFY(f.window->Burn->busy(1));
        check.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), Success);
        QCOMPARE(f.writesTo(1), 1);
    }

    void aWorkerGivenUpInItsDiscCheckDoesNotHoldItsSlot()
    {
        // The disc check hangs past the deadline; it returns only as the next burn starts
        // (which waits for the old worker), and that worker then starts no write.
        testsupport::CallGate check(QStringLiteral("Drive0.Track1.get_FreeBlocks"));
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=0.2"})));
        f.window->Burn->cancelDeadline = 100ms;
        f.window->BurnSettings.Eject = false;
        f.useImage(2048);
        f.sim->setCallHook([&check](const QString& call) { check(call); });
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(check.reached(), 10000);
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), NoResponse);

        // The hook goes before the gate opens, so the calls of the next burn do not pass through
        // it.
        f.sim->setCallHook({});
        check.open();
        QVERIFY(testsupport::trigger(f.window->BurnCompilation1));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), Success);
        // One write over both burns: the second burn's own. A worker that resumed and wrote after
        // being given up would make it two.
        QCOMPARE(f.writesTo(0), 1);
    }

    void leavingDuringABurnAsksFirst_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("closes");
        const QString noWelcome = QStringLiteral("Unable to launch the Welcome Screen.");
        QTest::newRow("Exit, yes") << "Exit" << true << QStringList{StopAndClose} << true;
        QTest::newRow("Exit, no") << "Exit" << false << QStringList{StopAndClose} << false;
        // No welcome program beside the executable: leaving would lose the burn for nothing.
        QTest::newRow("welcome screen, yes") << "welcome" << true << QStringList{StopAndClose, noWelcome} << false;
        QTest::newRow("welcome screen, no") << "welcome" << false << QStringList{StopAndClose} << false;
    }

    // The expected boxes are compared as an ordered list, so an extra, missing or swapped message
    // fails the test.
    void leavingDuringABurnAsksFirst()
    {
        QFETCH(QString, way);
        QFETCH(bool, yes);
        QFETCH(QStringList, boxes);
        QFETCH(bool, closes);
        testsupport::ExecutableDir exeDir;
        MessageRecorder recorder;
        recorder.answerToQuestions = yes ? MessageAnswer::Yes : MessageAnswer::No;
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=1.5"})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(isProgress(f.status(0)), 10000);
        if (way == QLatin1String("Exit"))
            QVERIFY(testsupport::trigger(f.window->Exit1));
        else
            QVERIFY(testsupport::trigger(f.window->ReturntoWelcomeScreen1));
        QCOMPARE(recorder.texts(), boxes);
        QCOMPARE(recorder.boxes.front().buttons, platform::MessageButtons::YesNo);
        // After a yes to Exit the window stays until the burn has wound down, showing the cancel
        // meanwhile. The test returns here because the window is then gone and the checks below
        // would use a null pointer.
        if (closes) {
            QCOMPARE(f.status(0), Cancelling);
            QTRY_VERIFY_WITH_TIMEOUT(f.window.isNull(), 10000);
            return;
        }
        // Reached for both "no" answers and for the "yes" that finds no welcome program: in each
        // the burn must go on uncancelled and finish.
        QVERIFY(isProgress(f.status(0)));
        QVERIFY(f.window->btn_Cancel->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), Success);
        QVERIFY(f.window);
        // Once the burn has ended nothing is asked.
        QVERIFY(testsupport::trigger(f.window->Exit1));
        QTRY_VERIFY(f.window.isNull());
        // The list is unchanged, so the second Exit brought up no question.
        QCOMPARE(recorder.texts(), boxes);
    }

    void exitAndSignalsEndWithinTheDeadlineAndSaveTheSettings_data()
    {
        QTest::addColumn<int>("signal");
        // Zero stands for the menu action; the other rows hold the signal to raise.
        QTest::newRow("File > Exit") << 0;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void exitAndSignalsEndWithinTheDeadlineAndSaveTheSettings()
    {
        QFETCH(int, signal);
        const QString settingsPath = settings::settingsFilePath();
        // Removing the file first means that finding it at the end proves this run saved it.
        QFile::remove(settingsPath);
        MessageRecorder recorder;
        recorder.answerToQuestions = MessageAnswer::Yes;
        int quitStatus = -1;
        // Left empty for the menu row, so that case runs without the signal handling. The callback
        // stores the exit status where the test can read it.
        std::optional<TerminationExit> termination;
        if (signal != 0)
            termination.emplace([&quitStatus](int status) { quitStatus = status; });
        BurnFixture f;
        QVERIFY(f.start(drives({Deaf, Slow})));
        f.window->Burn->cancelDeadline = 300ms;
        f.window->BurnSettings.TestMode = true;
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.sim->runningWrites() == 2, 10000);
        if (signal != 0)
            ::raise(signal);
        else
            QVERIFY(testsupport::trigger(f.window->Exit1));
        // The first recorder never ends by itself, so the window can close only because the
        // deadline gives up on it.
        QTRY_VERIFY_WITH_TIMEOUT(f.window.isNull(), 10000);
        // A signal exit reports 128 plus the signal number, so SIGTERM (15) gives 143 and SIGINT
        // (2) gives 130.
        if (signal != 0)
            QTRY_COMPARE(quitStatus, 128 + signal);
        settings::TBurnSettings saved;
        QVERIFY2(QFile::exists(settingsPath), "the settings were not saved");
        settings::loadSettingsFile(saved, settingsPath);
        QVERIFY(saved.TestMode.load());
    }
};

QUORVEL_TEST_MAIN(TestBurnCancel)
#include "test_burn_cancel.moc"
