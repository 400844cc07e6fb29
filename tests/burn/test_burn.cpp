// SPDX-License-Identifier: GPL-2.0-or-later
// The parallel burn on simulated recorders: start, checks, progress, end, errors and cancel.

#include "Press.h"
#include "BurnFixture.h"
#include "devices/ListCellLook.h"

#include "burn/BurnTexts.h"

#include <QLabel>
#include <QRegularExpression>

#include <optional>
#include <stdexcept>

using testsupport::BurnFixture;
using testsupport::drives;
using testsupport::MessageRecorder;

namespace {
// The text a row's Status cell and the slot's session record both end with after a good write. It
// also marks, in the tests that list expected texts, which recorders should have been written.
const QString Success = QStringLiteral("Burn process completed successfully.");
const QString Cancelled = QStringLiteral("Operation cancelled by user.");
// Key lines for a recorder's section, set in by drives(). Quick ends far inside the 10-second
// waits. Slow outlasts them, so each test that uses it has to cancel the burn to reach its end.
constexpr const char* Quick = "WriteSeconds=0.2";
constexpr const char* Slow = "WriteSeconds=30";
} // namespace

// Each burn test builds its own fixture, describes simulated recorders as text, presses Burn and
// lets the QTRY macros run the event loop until burnEnded(). It then compares the progress rows
// with the simulator's call log. Rows, drives and Timer[] count from 0, but slots, jobs and image
// IDs count from 1, so row 0 belongs to slot 1, Job1 and Timer[0]. The icon numbers checked here
// are 0 for a fresh row, 1 for a recorder refused or stopped by an exception, 2 while writing, 3
// for success and 4 for a failed or cancelled write.
class TestBurn : public QObject {
    Q_OBJECT

private slots:
    // "IMAGE" is a marker, not a path: it keeps the file that useImage() made, so that the last
    // row fails for its missing tick alone. The folder row needs a path that exists, to show that
    // existence is not enough.
    void inputIsCheckedBeforeAnythingStarts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("tickNone");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty path") << "" << false << "Please specify the image file.";
        QTest::newRow("missing file") << "/nonexistent/x.iso" << false << "The image file is not found.";
        QTest::newRow("a folder") << "/tmp" << false << "The image file is not found.";
        QTest::newRow("nothing ticked") << "IMAGE" << true << "Select at least one recorder.";
    }

    void inputIsCheckedBeforeAnythingStarts()
    {
        QFETCH(QString, path);
        QFETCH(bool, tickNone);
        QFETCH(QString, message);
        MessageRecorder boxes;
        BurnFixture f;
        QVERIFY(f.start(drives({Quick})));
        f.useImage(4096);
        // useImage() has already put a good path into the box, so the other rows overwrite it
        // here.
        if (path != QLatin1String("IMAGE"))
            f.window->txt_Image->setText(path);
        // Recorders are ticked after the start, as the tests that never call tickOnly() rely on,
        // so an empty list is needed to untick this one.
        if (tickNone)
            f.tickOnly({});
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QCOMPARE(boxes.texts(), QStringList{message});
        // Indexing is in order because the comparison above leaves the test unless exactly one
        // message was shown.
        QCOMPARE(boxes.boxes[0].icon, platform::MessageIcon::Warning);
        // Still on the project page with no rows: the refusal comes before anything of the burn is
        // set up.
        QCOMPARE(f.window->page(), 0);
        QCOMPARE(f.window->lw_Progress->topLevelItemCount(), 0);
        if (path.isEmpty())
            QCOMPARE(f.window->sts_BarPanel0->text(), QStringLiteral("No image file specified."));
    }

    // Ticked recorders are packed into rows and slots in list order, whatever their drive numbers:
    // drives 1, 3 and 4 become rows 0, 1 and 2 and slots 1, 2 and 3.
    void threeOfFiveTickedAreWrittenTogether()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({Quick, Quick, Quick, Quick, Quick})));
        f.useImage(2048 * 100);
        f.tickOnly({1, 3, 4});
        QVERIFY(testsupport::press(f.window->btn_Burn));

        // Looked at straight after the press, ahead of the wait below, so the rows must still be
        // blank: icon 0, no status, no time. The slots, however, must already count as busy.
        QCOMPARE(f.window->page(), 1);
        QCOMPARE(f.window->lw_Progress->topLevelItemCount(), 3);
        const char* names[] = {"Recorder 1", "Recorder 3", "Recorder 4"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.progressRow(i)->text(0), QLatin1String(names[i]));
            QCOMPARE(f.icon(i), 0);
            QVERIFY(f.status(i).isEmpty());
            QVERIFY(f.time(i).isEmpty());
            QVERIFY(f.window->Burn->busy(i + 1));
        }
        // Three recorders take three slots, so the fourth stays free.
        QVERIFY(!f.window->Burn->busy(4));
        QVERIFY(!f.window->btn_Exit->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.icon(i), 3);
            QCOMPARE(f.status(i), Success);
            // A started write shows a time even if no second was counted: 0.2 s ends before the
            // first tick, which leaves "00:00". Before the start the cell was empty.
            QCOMPARE(f.time(i), QStringLiteral("00:00"));
        }
        // Slot k's job carries image ID k.
        for (int k = 1; k <= 3; ++k)
            QVERIFY(f.logged(QStringLiteral("Job%1.put_ImageID(%1)").arg(k)));
        // Counts cannot be negative, so a sum of 0 proves that neither unticked recorder was
        // written.
        QCOMPARE(f.writesTo(0) + f.writesTo(2), 0);
        QCOMPARE(f.writesTo(1) + f.writesTo(3) + f.writesTo(4), 3);
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
        QVERIFY(f.window->btn_Cancel->isDefault());
        // The end has to release all eight slots, the five that were never taken included, or a
        // later burn would find one occupied.
        for (int k = 1; k <= 8; ++k)
            QVERIFY(!f.window->slot(k).inUse());
    }

    // At the end of a burn btn_Cancel reads "Advance" and is the default button, so Return in the
    // window presses it. That leads back to page 0, where Browse is the default again and the
    // button reads "Cancel".
    void advanceWithEnterLeadsBackAndReReadsTheDiscs()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({Quick})));
        // With the tray left closed the written disc stays in the drive, which lets the re-read at
        // the end find it.
        f.window->BurnSettings.Eject = false;
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        // Emptied so that the ReleaseDevice looked for below can't be one that the burn had
        // already logged.
        f.sim->clearCallLog();
        QTest::keyClick(f.window, Qt::Key_Return);
        QCOMPARE(f.window->page(), 0);
        QVERIFY(f.window->btn_Browse->isDefault());
        QVERIFY(!f.window->btn_Exit->isEnabled());
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(f.logged(QStringLiteral("Drive0.ReleaseDevice")));
        QCOMPARE(f.recorderRow(0)->text(1), QStringLiteral("DVD-R")); // now written
    }

    // Ten recorders are ticked for eight slots. Rows 0 to 7 are written; rows 8 and 9 get no slot,
    // but still get a row with icon 1 and the reason.
    void aNinthRecorderGetsARowThatSaysItIsNotWritten()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({Quick, Quick, Quick, Quick, Quick, Quick, Quick, Quick, Quick, Quick})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QCOMPARE(f.window->lw_Progress->topLevelItemCount(), 10);
        // Told at once, not when the eight have ended.
        for (int i = 8; i < 10; ++i) {
            QCOMPARE(f.icon(i), 1);
            QCOMPARE(f.status(i), QStringLiteral("Not written: at most eight recorders are written at once."));
        }
        // The end of the burn must leave the two refused rows as they were: same icon, no time,
        // and no write on their drives.
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(f.icon(i), 3);
        for (int i = 8; i < 10; ++i) {
            QCOMPARE(f.icon(i), 1);
            QVERIFY(f.time(i).isEmpty());
            QCOMPARE(f.writesTo(i), 0);
        }
    }

    // Eight recorders fill the eight slots exactly, so no row is refused for lack of a slot and
    // each result comes from the disc check alone. One fit recorder among them shows that refusals
    // do not hold up a write.
    void unfitRecordersAreReportedWhileTheOthersWrite()
    {
        // Image: 100 blocks.
        BurnFixture f;
        // In order: not ready, no disc, written, a blank track after a written one, no tracks at
        // all, one block too few, just enough, unreadable. The image needs 2048 * 100 / 2048 = 100
        // blocks, so 99 free blocks are refused and 100 are accepted. A blank second track with
        // 500 blocks does not help, as the disc already holds a written one.
        QVERIFY(f.start(
            drives({"Ready=0", "MediaType=0", "Track1=written", "Tracks=2\nTrack1=written\nTrack2=blank 500",
                    "Tracks=0", "Track1=blank 99", "Track1=blank 100\nWriteSeconds=0.2", "Track1=unreadable"})));
        f.useImage(2048 * 100);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        const QStringList expected = {
            QStringLiteral("The drive is not ready."),
            QStringLiteral("There is no disc in the drive."),
            QStringLiteral("The disc is not empty."),
            QStringLiteral("The disc is not empty."),
            QStringLiteral("The disc is not empty."),
            QStringLiteral("There is not enough space on the disc."),
            Success,
            QStringLiteral("There is not enough space on the disc."),
        };
        // Row i, drive i and expected[i] go together because all recorders are ticked. Only the
        // written row may have a time and a WriteImage call; a refused one ends before its clock
        // starts.
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(f.status(i), expected[i]);
            const bool written = expected[i] == Success;
            QCOMPARE(f.icon(i), written ? 3 : 1);
            QCOMPARE(f.time(i).isEmpty(), !written);
            QCOMPARE(f.writesTo(i), written ? 1 : 0);
        }
        // A failed check issues neither a reservation nor any job setting.
        QVERIFY(!f.logged(QStringLiteral("Drive0.ReserveDevice")));
    }

    // The same unreadable track is refused for a 100-block image in the test above. It behaves
    // like a track with 0 free blocks: an image of 0 bytes needs 0 blocks, so it fits and the
    // write goes through.
    void unreadableTrackPassesOnlyAnEmptyImage()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"Track1=unreadable\nWriteSeconds=0.2"})));
        f.useImage(0);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), Success);
    }

    // The tray opens only if the write was real and Eject is on; a test write leaves it closed
    // even with Eject set. The patterns are anchored at both ends, so "Test writing to disc..."
    // can't pass for "Writing to disc...".
    void progressTextsAndTrayFollowTheSettings_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<bool>("eject");
        QTest::addColumn<QString>("progressPattern");
        QTest::addColumn<bool>("trayOpens");
        QTest::newRow("real write, eject") << false << true << "^Writing to disc\\.\\.\\. \\d+%$" << true;
        QTest::newRow("real write, no eject") << false << false << "^Writing to disc\\.\\.\\. \\d+%$" << false;
        QTest::newRow("test write, eject") << true << true << "^Test writing to disc\\.\\.\\. \\d+%$" << false;
    }

    void progressTextsAndTrayFollowTheSettings()
    {
        QFETCH(bool, testMode);
        QFETCH(bool, eject);
        QFETCH(QString, progressPattern);
        QFETCH(bool, trayOpens);
        BurnFixture f;
        // Long enough for the wait below to catch a percentage in the row before the write ends.
        QVERIFY(f.start(drives({"WriteSeconds=1.5"})));
        f.window->BurnSettings.TestMode = testMode;
        f.window->BurnSettings.Eject = eject;
        f.useImage(2048);
        // Made before the press, or the first stages would be missed. Being declared after the
        // fixture, it is destroyed first and disconnects while the list still exists.
        testsupport::RowHistory history(f.window->lw_Progress);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        const QRegularExpression progress(progressPattern);
        QTRY_VERIFY_WITH_TIMEOUT(progress.match(f.status(0)).hasMatch(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), Success);
        // Every stage showed in the row, in order; the percentages count as one stage. A real
        // write is read back before it is called done.
        const QRegularExpression verifying(QStringLiteral("^Verifying\\.\\.\\. \\d+%$"));
        // Folds the row's history into stages: "Writing to disc... 0%" and "Writing to disc...
        // 40%" both become "<progress>", and a repeat of the last stage is dropped. A stage that
        // came back later would be listed twice and fail the comparison. Empty texts are skipped.
        QStringList stages;
        for (const QString& text : history.texts[0]) {
            const QString stage = progress.match(text).hasMatch() ? QStringLiteral("<progress>")
                : verifying.match(text).hasMatch()                ? QStringLiteral("<verifying>")
                                                                  : text;
            if (!stage.isEmpty() && (stages.isEmpty() || stages.last() != stage))
                stages << stage;
        }
        QStringList expected{QStringLiteral("Checking disc..."), QStringLiteral("Preparing recorder..."),
                             QStringLiteral("<progress>"), QStringLiteral("Closing track...")};
        // A test write leaves nothing on the disc to read back, so its list goes from closing the
        // track straight to success.
        if (!testMode)
            expected << QStringLiteral("<verifying>");
        QCOMPARE(stages, expected << Success);
        // The engine's booleans are logged as numbers, -1 for true and 0 for false. Finalize is -1
        // in test mode too.
        QVERIFY(f.logged(QStringLiteral("Job1.put_TestWrite(%1)").arg(testMode ? -1 : 0)));
        QVERIFY(f.logged(QStringLiteral("Job1.put_Finalize(-1)")));
        QVERIFY(f.logged(QStringLiteral("Job1.put_WriteMode(5)")));
        // Retried because the call may be logged a moment after the buttons already show the end
        // of the burn.
        QTRY_COMPARE(f.logged(QStringLiteral("Drive0.OpenTray")), trayOpens);
        // Opening the tray lets the recorder go too, on the drive as the write left it.
        QTRY_COMPARE(f.logged(QStringLiteral("Drive0.ReleaseDevice")), !trayOpens);
    }

    // trayOpens follows the mode the write was started in, not the one switched to: the real write
    // opens the tray although test mode is on by then, and the test write does not although it is
    // off.
    void settingsSwitchedMidBurnLeaveRunningWritesAlone_data()
    {
        QTest::addColumn<bool>("startedAsTest");
        QTest::addColumn<QString>("writing");
        QTest::addColumn<bool>("trayOpens");
        QTest::newRow("real write, test write switched on") << false << "Writing to disc... " << true;
        QTest::newRow("test write, test write switched off") << true << "Test writing to disc... " << false;
    }

    // A running write has to keep the settings it started with. Text, read-back and tray are all
    // checked against startedAsTest after the switch has been flipped.
    void settingsSwitchedMidBurnLeaveRunningWritesAlone()
    {
        QFETCH(bool, startedAsTest);
        QFETCH(QString, writing);
        QFETCH(bool, trayOpens);
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=1"})));
        f.window->BurnSettings.TestMode = startedAsTest;
        f.window->BurnSettings.Eject = true;
        f.useImage(2048);
        testsupport::RowHistory history(f.window->lw_Progress);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        // The settings may only change once the row says that writing is under way; by then the
        // worker has set up its job, so the change really falls in mid-burn.
        QTRY_VERIFY2_WITH_TIMEOUT(f.status(0).startsWith(writing), qPrintable(f.status(0)), 10000);
        f.window->BurnSettings.TestMode = !startedAsTest;
        // Eject stays on in both cases, which leaves the starting mode as the only thing that can
        // decide about the tray.
        f.window->BurnSettings.Eject = true;
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), Success);
        // The read-back belongs to the real write it started as, whatever the switch says now.
        for (const QString& shown : history.texts[0])
            if (shown.endsWith(QLatin1Char('%')))
                QVERIFY2(shown.startsWith(writing) ||
                             (!startedAsTest && shown.startsWith(QStringLiteral("Verifying... "))),
                         qPrintable(shown));
        // The loop above only forbids wrong percentages. This makes sure that the read-back did
        // take place for a real write and did not for a test write.
        QCOMPARE(history.showed(0, QStringLiteral("Verifying... ")), !startedAsTest);
        QTRY_COMPARE(f.logged(QStringLiteral("Drive0.OpenTray")), trayOpens);
        // The next burn takes the switched settings.
        QVERIFY(f.logged(QStringLiteral("Job1.put_TestWrite(%1)").arg(startedAsTest ? -1 : 0)));
    }

    // ErrorType picks the text shown: 1 takes InnerError, 0 takes Error. Each recorder is given
    // both, so the wrong choice would show as "outer" or "unused". A write that failed gets icon 4
    // and its tray stays shut.
    void failedWritesShowTheirErrorText()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"Outcome=fail\nWriteSeconds=0.2\nErrorType=1\nError=outer\nInnerError=inner text",
                                "Outcome=fail\nWriteSeconds=0.2\nErrorType=0\nError=plain text\nInnerError=unused"})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), QStringLiteral("inner text"));
        QCOMPARE(f.status(1), QStringLiteral("plain text"));
        QCOMPARE(f.icon(0), 4);
        QCOMPARE(f.icon(1), 4);
        QVERIFY(!f.logged(QStringLiteral("Drive0.OpenTray")));
    }

    // While a recorder writes its Status cell carries a progress bar, its speed and time left;
    // the status bar counts the ended recorders; every slot's record holds what it did.
    void rowsShowProgressSpeedAndTheBurnsTotal()
    {
        BurnFixture f;
        // The second recorder fails after 0.2 s while the first writes for 2 s, which leaves time
        // to look at a running row with the other one already counted.
        QVERIFY(f.start(drives({"WriteSeconds=2", "Outcome=fail\nWriteSeconds=0.2\nError=plain text"})));
        f.window->BurnSettings.Eject = false;
        f.useImage(2048 * 1000);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QCOMPARE(f.window->sts_BarTotal->text(), QStringLiteral("0 of 2 done, 0 failed"));
        // "Done" means ended in whatever way, so the failure raises both numbers: 1 done, 1
        // failed. The later success raises only the first, to "2 of 2 done, 1 failed".
        QTRY_COMPARE_WITH_TIMEOUT(f.window->sts_BarTotal->text(), QStringLiteral("1 of 2 done, 1 failed"), 10000);
        QTreeWidgetItem* row = f.progressRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(row->data(1, devices::ProgressRole).isValid(), 10000);
        // Waited for on its own, because speed and time left may appear later than the bar itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            row->data(1, devices::ProgressDetailRole).toString().contains(QStringLiteral(" MB/s, ")), 10000);
        QVERIFY2(row->data(1, devices::ProgressDetailRole).toString().endsWith(QStringLiteral(" left")),
                 qPrintable(row->data(1, devices::ProgressDetailRole).toString()));
        // The cell's own text, which a screen reader says, stays the status and percentage.
        QVERIFY2(QRegularExpression(QStringLiteral("^Writing to disc\\.\\.\\. \\d+%$")).match(f.status(0)).hasMatch(),
                 qPrintable(f.status(0)));
        // Takes the number out of the text: "Writing to disc... 42%" gives the last word "42%",
        // then "42", then 42. No events run between the two reads, so bar and text must agree
        // exactly.
        QCOMPARE(row->data(1, devices::ProgressRole).toInt(),
                 f.status(0).section(QLatin1Char(' '), -1).chopped(1).toInt());
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.window->sts_BarTotal->text(), QStringLiteral("2 of 2 done, 1 failed"));
        // The bar and its detail go away with the end of the write, leaving the plain result text
        // in the cell.
        QVERIFY(!row->data(1, devices::ProgressRole).isValid());
        QVERIFY(row->data(1, devices::ProgressDetailRole).toString().isEmpty());

        // Records are kept by slot number and still readable after the slots are released: record
        // 1 is row 0, record 2 is row 1.
        const burn::DiscRecord& written = f.window->Session.record(1);
        QCOMPARE(written.driveName, f.window->lw_Recorders->topLevelItem(0)->text(0));
        QVERIFY(!written.discType.isEmpty());
        QCOMPARE(written.imagePath, f.imagePath);
        QCOMPARE(written.imageBytes, std::int64_t(2048 * 1000));
        QCOMPARE(written.outcome, burn::Outcome::Completed);
        QCOMPARE(written.outcomeText, Success);
        QCOMPARE(written.bytesWritten, std::int64_t(2048 * 1000));
        QVERIFY(written.averageBytesPerSecond > 0);
        QVERIFY(written.capacityBytes >= 2048 * 1000);
        // The record carries the settings of its burn. Verify is on without the test setting it.
        QVERIFY(!written.settings.Eject && written.settings.Verify);
        const burn::DiscRecord& failed = f.window->Session.record(2);
        QCOMPARE(failed.outcome, burn::Outcome::Failed);
        QCOMPARE(failed.outcomeText, QStringLiteral("plain text"));
        // Each record has its own end time: the recorder that failed after 0.2 s can't have ended
        // later than the 2-second write.
        QVERIFY(failed.ended.isValid() && failed.ended <= written.ended);

        // The project page shows no total of a burn.
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_COMPARE(f.window->page(), 0);
        QVERIFY(f.window->sts_BarTotal->text().isEmpty());
    }

    void cancelStopsEveryBusySlot()
    {
        // Slot 1 fails its check first; slots 2 and 3 write and are cancelled.
        BurnFixture f;
        QVERIFY(f.start(drives({"Ready=0", Slow, Slow})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        // Both writes must be running before the cancel, or it would hit the disc checks instead,
        // which other tests cover.
        QTRY_VERIFY_WITH_TIMEOUT(f.status(1).startsWith(QStringLiteral("Writing")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.status(2).startsWith(QStringLiteral("Writing")), 10000);
        // Its refusal comes from its own worker, whenever that gets to it on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(f.icon(0), 1, 10000);
        // Checked straight after the press: Cancel is disabled, so it can't be given twice, and
        // the busy rows say so at once. Row 0 has already ended and must keep its own reason.
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QVERIFY(!f.window->btn_Cancel->isEnabled());
        QCOMPARE(f.status(0), QStringLiteral("The drive is not ready."));
        QCOMPARE(f.status(1), QStringLiteral("Cancelling..."));
        QCOMPARE(f.status(2), QStringLiteral("Cancelling..."));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        // A cancelled write ends with icon 4, while the refused recorder keeps icon 1: cancelling
        // does not rewrite results that were already there.
        QCOMPARE(f.icon(1), 4);
        QCOMPARE(f.status(1), Cancelled);
        QCOMPARE(f.status(2), Cancelled);
        QCOMPARE(f.icon(0), 1);
        QVERIFY(f.window->btn_Exit->isEnabled());
    }

    void cancelRightAfterTheStartWritesNothingUnwanted()
    {
        // The cancel comes while the workers may still be checking their discs; whichever way
        // the race goes, the slots end cancelled and no write runs to its end.
        BurnFixture f;
        QVERIFY(f.start(drives({Slow, Slow})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(f.status(i), Cancelled);
            QCOMPARE(f.icon(i), 4);
        }
        // The writes would last 30 s, so an end within 10 s means that they were stopped, and the
        // simulator must have none left running behind the finished page.
        QCOMPARE(f.sim->runningWrites(), 0);
    }

    void cancelWhileCheckingWritesNothing()
    {
        // Recorder 0 is held in its disc check while recorder 1 writes; the cancel comes then.
        testsupport::CallGate check(QStringLiteral("Drive0.Track1.get_FreeBlocks"));
        // Declared after the gate, so the fixture and its simulator go first and the hook's
        // reference to the gate stays valid for as long as they can use it.
        BurnFixture f;
        QVERIFY(f.start(drives({Slow, Slow})));
        f.useImage(2048);
        // Set only after start(), so that calls made while the window starts up are not held by
        // the gate.
        f.sim->setCallHook([&check](const QString& call) { check(call); });
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(check.reached(), 10000);
        // Recorder 1 gets as far as writing while recorder 0 is held, which shows that the workers
        // do not wait for each other.
        QTRY_VERIFY_WITH_TIMEOUT(f.status(1).startsWith(QStringLiteral("Writing")), 10000);
        QCOMPARE(f.status(0), QStringLiteral("Checking disc..."));
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        // Opened only after the cancel was given. Worker 0 therefore gets a good answer from its
        // check and has to notice the cancel before the next step, the reservation.
        check.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(f.status(i), Cancelled);
            QCOMPARE(f.icon(i), 4);
        }
        // The held recorder was never reserved nor written, and its row never got a time.
        QCOMPARE(f.writesTo(0), 0);
        QVERIFY(!f.logged(QStringLiteral("Drive0.ReserveDevice")));
        QVERIFY(f.time(0).isEmpty());
        // This write had begun before the cancel, so one WriteImage is right here; it ended as
        // cancelled all the same.
        QCOMPARE(f.writesTo(1), 1);
    }

    // No write starts here, so no event of a write can end the burn. The last refusal has to do
    // it, and turn the button into "Advance".
    void everyRecorderFailingEndsTheBurnAtOnce()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"Ready=0", "MediaType=0"})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY(f.burnEnded());
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
    }

    void strayEventsChangeNothing()
    {
        BurnFixture f;
        // The silent recorder runs up to 100% and then sends no end status. The slot stays busy,
        // so that the test can raise the events by hand and see what each one does.
        QVERIFY(f.start(drives({"Outcome=silent\nWriteSeconds=0.5"})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.status(0).startsWith(QStringLiteral("Writing")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(0), QStringLiteral("Writing to disc... 100%"), 10000);
        // Begun once the row has reached 100%, so it holds only what the events raised below
        // cause.
        testsupport::RowHistory history(f.window->lw_Progress);
        // Raises a status event as the engine would: id is the image ID, which equals the slot
        // number, and progress is the percentage.
        const auto raise = [&f](std::int32_t id, std::int32_t status, std::int16_t progress = 0) {
            engine::WriteStatusArgs args;
            args.lImageID = id;
            args.status = status;
            args.nImageProgress = progress;
            f.sim->raiseWriteStatus(args);
        };

        // Codes that mean nothing to the program, for the busy slot; the progress event after
        // them shows they have been handled, and that Cancel was still enabled for it.
        for (int code : {5, 6, 7, 8, 13})
            raise(1, code, 7);
        raise(1, engine::WriteStatusWriting, 50);
        QTRY_COMPARE(f.status(0), QStringLiteral("Writing to disc... 50%"));
        QVERIFY(f.window->btn_Cancel->isEnabled());
        // The unknown codes carried a progress of 7. Had one been taken for a writing event, " 7%"
        // would be in the history and fail here.
        for (const QString& shown : history.texts[0]) { // 100% again only if the timer ticked
            const bool progress = shown.endsWith(QLatin1String(" 100%")) || shown.endsWith(QLatin1String(" 50%"));
            QVERIFY2(progress, qPrintable(shown));
        }
        QCOMPARE(f.icon(0), 2);

        // Error events: the slot's own, then two for IDs that name no slot.
        f.sim->raiseWriteError(1, 0, QStringLiteral("own error"), std::nullopt);
        // The slot's own error event only stores its text; the row goes on until an end status
        // comes. IDs 0 and 9 lie just outside slots 1 to 8 and must not be stored under a
        // neighbour.
        f.sim->raiseWriteError(0, 0, QStringLiteral("stray error 0"), std::nullopt);
        f.sim->raiseWriteError(9, 0, QStringLiteral("stray error 9"), std::nullopt);
        // End statuses for IDs that name no slot.
        raise(0, engine::WriteStatusCompleted);
        raise(9, engine::WriteStatusCompleted);
        // Works as a marker: once 60% shows, the events raised before it have been handled, so the
        // checks that follow are not made too early.
        raise(1, engine::WriteStatusWriting, 60);
        QTRY_COMPARE(f.status(0), QStringLiteral("Writing to disc... 60%"));
        QVERIFY(f.window->btn_Cancel->isEnabled());
        QCOMPARE(f.icon(0), 2);
        // Reading the disc back is a stage of the write's own.
        raise(1, engine::WriteStatusVerifying, 37);
        QTRY_COMPARE(f.status(0), QStringLiteral("Verifying... 37%"));
        QCOMPARE(f.progressRow(0)->data(1, devices::ProgressRole).toInt(), 37);
        QCOMPARE(f.icon(0), 2);
        QVERIFY(f.window->Burn->busy(1));

        // The write's own end status ends it, with its own error text.
        raise(1, engine::WriteStatusFailed);
        QTRY_VERIFY(f.burnEnded());
        QCOMPARE(f.status(0), QStringLiteral("own error"));
        QCOMPARE(f.icon(0), 4);
        // Slot 1 holds "own error"; any text in another slot would have come from the stray
        // events.
        for (int k = 2; k <= SlotCount; ++k)
            QVERIFY2(f.window->Session.errorText(k).isEmpty(), qPrintable(f.window->Session.errorText(k)));

        // After the end: nothing changes, "Advance" stays usable, no device is touched.
        f.sim->clearCallLog();
        raise(1, engine::WriteStatusCompleted);
        raise(1, engine::WriteStatusWriting, 3);
        // There is no change to wait for, so the event loop simply runs for 200 ms, enough for the
        // two late events to arrive and do their harm if they could.
        QTest::qWait(200);
        QVERIFY(f.window->btn_Cancel->isEnabled());
        QCOMPARE(f.status(0), QStringLiteral("own error"));
        QVERIFY(f.sim->callLog().filter(QStringLiteral("Drive")).isEmpty());
    }

    // Recorder 0 used slot 1 in the first burn; in the second, recorder 1 is the only one and
    // takes slot 1. Time or error text left there would then show up on the wrong recorder.
    void aSecondBurnStartsClean()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"Outcome=fail\nWriteSeconds=0.2\nError=first failure", Quick})));
        f.window->BurnSettings.Eject = false; // keep recorder 1 ready for the second burn
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(0), QStringLiteral("first failure"));
        f.window->slot(1).Elapsed = 77; // as after a long write

        // Only recorder 1 (now written) this time, with a bigger image.
        f.tickOnly({1});
        f.useImage(4096);
        // Straight from the finished page, where only the menu's Burn (Ctrl+B) reaches it.
        QVERIFY(testsupport::trigger(f.window->BurnCompilation1));
        // The rows of the first burn are gone: one recorder is ticked, so one row is left of two.
        QCOMPARE(f.window->lw_Progress->topLevelItemCount(), 1);
        // The size is read anew for each burn; 2048 here would be left over from the first.
        QCOMPARE(f.window->ImageSizeBytes, 4096.0);
        QCOMPARE(f.window->slot(1).Elapsed, 0);
        QVERIFY(f.window->Session.errorText(1).isEmpty());
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        // The first burn wrote this disc and the tray stayed shut, so the check refuses it. This
        // is the second burn's own result, not the earlier "first failure".
        QCOMPARE(f.status(0), QStringLiteral("The disc is not empty."));
    }

    // The menu's Burn can be given while a burn runs. It must be ignored: had it been accepted,
    // the list would have been rebuilt for Recorder 1 and drive 1 written.
    void burnGivenWhileBusyLeavesTheBurnAlone()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({Slow, Quick})));
        f.useImage(2048);
        f.tickOnly({0});
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.status(0).startsWith(QStringLiteral("Writing")), 10000);
        f.tickOnly({1});
        QVERIFY(testsupport::trigger(f.window->BurnCompilation1));
        QCOMPARE(f.window->lw_Progress->topLevelItemCount(), 1);
        QCOMPARE(f.progressRow(0)->text(0), QStringLiteral("Recorder 0"));
        QVERIFY(f.window->Burn->busy(1));
        QVERIFY(f.window->slot(1).inUse());
        QCOMPARE(f.writesTo(1), 0);
        // The 30-second write is still going, so it is cancelled to bring the burn to its end
        // within the wait.
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
    }

    // Throw names the engine call that fails. Up to and including the start of the write this
    // gives icon 1, as for a refused disc. Once the write has succeeded, an error in releasing the
    // recorder or opening the tray leaves icon 3.
    void engineErrorsEndOnlyTheirSlot_data()
    {
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<int>("icon");
        // Calls the enumeration at start-up does not make, so the recorder is listed.
        QTest::newRow("free space throws") << QByteArray("Throw=get_FreeBlocks") << 1;
        QTest::newRow("reserve throws") << QByteArray("Throw=ReserveDevice") << 1;
        QTest::newRow("write throws") << QByteArray("Throw=WriteImage") << 1;
        QTest::newRow("release throws at the end") << QByteArray("Throw=ReleaseDevice\nWriteSeconds=0.2") << 3;
        QTest::newRow("tray throws at the end") << QByteArray("Throw=OpenTray\nWriteSeconds=0.2") << 3;
    }

    void engineErrorsEndOnlyTheirSlot()
    {
        QFETCH(QByteArray, failing);
        QFETCH(int, icon);
        BurnFixture f;
        QVERIFY(f.start(drives({failing.constData(), Quick})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.icon(0), icon);
        // Only asks for some text, because the rows fail in different places and one of them even
        // counts as a success.
        QVERIFY(!f.status(0).isEmpty());
        QCOMPARE(f.icon(1), 3);
        QCOMPARE(f.sim->runningWrites(), 0);
    }

    // The rows stop the worker at ever later points, so that each has more to undo: nothing yet, a
    // reservation, then a running timer as well. The last one throws something with no message of
    // its own, which calls for the general text.
    void workerExceptionsOfAnyTypeEndTheirSlot_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("text");
        const QString what = QStringLiteral("simulated fault");
        const QString unknown = QStringLiteral("The recorder's worker failed with an unknown error.");
        QTest::newRow("disc check") << "Drive0.IsUnitReady(-1)" << true << what;
        QTest::newRow("job setting, recorder reserved") << "Job1.put_ImageID(1)" << true << what;
        QTest::newRow("write start, timer running") << "Job1.WriteImage(" << true << what;
        QTest::newRow("not a std::exception") << "Drive0.Track1.get_FreeBlocks" << false << unknown;
    }

    void workerExceptionsOfAnyTypeEndTheirSlot()
    {
        // Not the engine's error type: recorder 0's call throws on its worker, recorder 1 writes.
        QFETCH(QString, call);
        QFETCH(bool, standard);
        QFETCH(QString, text);
        BurnFixture f;
        QVERIFY(f.start(drives({Quick, Quick})));
        f.useImage(2048);
        // Installed after start(), so the window's own start-up calls are not hit. The match is by
        // prefix, since a logged call such as "Job1.WriteImage(" goes on with its arguments. An
        // int is thrown for the other case because it is not derived from std::exception.
        f.sim->setCallHook([call, standard](const QString& made) {
            if (!made.startsWith(call))
                return;
            if (standard)
                throw std::runtime_error("simulated fault");
            throw 42;
        });
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.icon(0), 1);
        QCOMPARE(f.status(0), text);
        // Whatever point the worker had reached, its slot must be left with the timer stopped and
        // the recorder no longer reserved, while recorder 1 completes its write undisturbed.
        QVERIFY(!f.window->Timer[0]->isActive());
        QVERIFY(!f.sim->driveState(0).reserved);
        QCOMPARE(f.sim->runningWrites(), 0);
        QCOMPARE(f.status(1), Success);
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
    }

    // Minutes are not turned into hours: 6000 s is 6000 / 60 = 100 minutes and shows as "100:00".
    void elapsedTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00:00";
        QTest::newRow("59") << 59 << "00:59";
        QTest::newRow("60") << 60 << "01:00";
        QTest::newRow("6000") << 6000 << "100:00";
    }

    void elapsedTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(burn::elapsedText(seconds), text);
    }

    // First waits for a real tick, then calls the handler directly to get past a minute without
    // waiting for it.
    void timerTicksCountTheSlotsSeconds()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({Slow})));
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_COMPARE_WITH_TIMEOUT(f.time(0), QStringLiteral("00:01"), 5000);
        QVERIFY(f.window->Timer[0]->isActive());
        // Each call adds one second and then shows the total: 58 becomes 59, "00:59", then 60,
        // "01:00". No events are processed in between, so the real timer can't add a second of its
        // own. Timer_Timer() takes the slot number, while Timer[] counts from 0.
        f.window->slot(1).Elapsed = 58;
        f.window->Timer_Timer(1);
        QCOMPARE(f.time(0), QStringLiteral("00:59"));
        f.window->Timer_Timer(1);
        QCOMPARE(f.time(0), QStringLiteral("01:00"));
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QVERIFY(!f.window->Timer[0]->isActive());
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QUORVEL_TEST_MAIN(TestBurn)
#include "test_burn.moc"
