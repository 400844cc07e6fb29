// SPDX-License-Identifier: GPL-2.0-or-later
// Refresh, Eject and Load over the ticked recorders.

#include "Press.h"
#include "BurnFixture.h"
#include "TestSupport.h"

#include "devices/DeviceWorkWindow.h"

#include <QFile>
#include <QLabel>

using engine::sim::SimDriveState;
using engine::sim::SimTrack;
using engine::sim::TrackKind;
using testsupport::BurnFixture;
using testsupport::drives;
using testsupport::MessageRecorder;

// Presses Refresh, Eject and Load against simulated drives and reads the outcome from three
// places: the row text in column 1, the simulator's call log and the drive state. Each test starts
// its own BurnFixture, so ticks, discs and logs do not carry over from one test to the next.
// Drives and recorder rows count from 0, while the window's slots count from 1.
class TestDeviceCommands : public QObject {
    Q_OBJECT

    static void setDisc(BurnFixture& f, int drive, int mediaType, std::vector<SimTrack> tracks)
    {
        // The track count is taken from the same vector as the tracks, so the two fields agree; an
        // empty list gives a count of 0.
        f.sim->changeDrive(drive, [&](SimDriveState& s) {
            s.mediaType = mediaType;
            s.trackCount = static_cast<std::int16_t>(tracks.size());
            s.tracks = tracks;
        });
    }

private slots:
    void refreshRewritesEveryDescription()
    {
        BurnFixture f;
        // The discs are changed only after start-up has filled the list, so the texts expected
        // below can come only from the press on Refresh.
        QVERIFY(f.start(drives({"", "", "", "", "", "", ""})));
        const SimTrack blank{TrackKind::Blank, 100};
        const SimTrack written{TrackKind::Written, 0};
        const SimTrack unreadable{TrackKind::Unreadable, 0};
        // Drives 0 and 1 share one media type and differ only in their track, so "Empty" must come
        // from the track. Drive 2 has a blank track after a written one and must not be called
        // empty.
        setDisc(f, 0, 3, {blank});
        setDisc(f, 1, 3, {written});
        setDisc(f, 2, 4, {written, blank});
        // This type yields no disc name, so the row is expected to hold just the prefix "Empty "
        // with its trailing space.
        setDisc(f, 3, 17, {blank});
        setDisc(f, 4, 0, {});
        f.sim->changeDrive(5, [](SimDriveState& s) { s.ready = false; });
        // With only an unreadable track the row keeps the text that the refresh wrote when it
        // began.
        setDisc(f, 6, 3, {unreadable});
        QVERIFY(testsupport::press(f.window->btn_Refresh));
        const char* expected[] = {
            "Empty DVD-R", "DVD-R", "DVD-RW", "Empty ", "No disc", "Not ready", "Gathering information..."};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(f.recorderRow(i)->text(1), QLatin1String(expected[i]));
        // A refresh must leave none of the eight slots occupied, or a later action would find them
        // taken.
        for (int k = 1; k <= 8; ++k)
            QVERIFY(!f.window->slot(k).inUse());
    }

    void onlyTheFirstEightTickedAreRefreshed()
    {
        BurnFixture f;
        // Nine drives are one more than a single refresh covers, so drive 8 is the one left over.
        QVERIFY(f.start(drives({"", "", "", "", "", "", "", "", ""})));
        for (int d = 0; d < 9; ++d)
            setDisc(f, d, 10, {SimTrack{TrackKind::Written, 0}});
        // Start-up also talks to the drives; clearing the log leaves only what the refresh calls.
        f.sim->clearCallLog();
        QVERIFY(testsupport::press(f.window->btn_Refresh));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(f.recorderRow(i)->text(1), QStringLiteral("CD-R"));
        // Drive 8 holds the same changed disc as the others, so this is still its start-up text;
        // had it been refreshed, it would read "CD-R".
        QCOMPARE(f.recorderRow(8)->text(1), QStringLiteral("Empty DVD-R"));
        QVERIFY(f.sim->callLog().filter(QStringLiteral("Drive8.")).isEmpty());
    }

    void oneTickedRecorderUsesOnlyTheFirstWorker()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"", ""})));
        f.tickOnly({1});
        f.sim->clearCallLog();
        QVERIFY(testsupport::press(f.window->btn_Refresh));
        QVERIFY(f.sim->callLog().filter(QStringLiteral("Drive0.")).isEmpty());
        QVERIFY(f.logged(QStringLiteral("Drive1.ReleaseDevice")));
        // The work window has to be gone when the press returns, even though just one recorder was
        // ticked.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void ejectMovesAllTraysThenRefreshes()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"", "", ""})));
        f.tickOnly({0, 2});
        QVERIFY(testsupport::press(f.window->btn_Eject));
        for (int d : {0, 2}) {
            QVERIFY(f.logged(QStringLiteral("Drive%1.OpenTray").arg(d)));
            QVERIFY(f.sim->driveState(d).trayOpen);
        }
        // Drive 1 was not ticked: its tray stays shut and its row keeps the text it had.
        QVERIFY(!f.sim->driveState(1).trayOpen);
        // The refresh that follows shows each drive's state after the move.
        QCOMPARE(f.recorderRow(0)->text(1), QStringLiteral("Not ready"));
        QCOMPARE(f.recorderRow(1)->text(1), QStringLiteral("Empty DVD-R"));
        QCOMPARE(f.recorderRow(2)->text(1), QStringLiteral("Not ready"));

        // The ticks on drives 0 and 2 still hold, so loading undoes exactly what the eject did.
        // This goes through the menu entry, where the eject used the button.
        QVERIFY(testsupport::trigger(f.window->LoadDisc1));
        for (int d : {0, 2}) {
            QVERIFY(f.logged(QStringLiteral("Drive%1.CloseTray").arg(d)));
            QVERIFY(!f.sim->driveState(d).trayOpen);
            QCOMPARE(f.recorderRow(d)->text(1), QStringLiteral("Empty DVD-R"));
        }
    }

    void anEngineErrorStillLetsTheWindowClose()
    {
        // Start-up does not release drives, so this recorder is listed and fails only here.
        BurnFixture f;
        QVERIFY(f.start(drives({"Throw=ReleaseDevice", ""})));
        QVERIFY(testsupport::press(f.window->btn_Refresh));
        QVERIFY(!QApplication::activeModalWidget());
        // The error text names the failing call and ends up in that recorder's own row, while the
        // other recorder is refreshed as usual.
        QVERIFY(f.recorderRow(0)->text(1).contains(QStringLiteral("ReleaseDevice")));
        QCOMPARE(f.recorderRow(1)->text(1), QStringLiteral("Empty DVD-R"));
        // A second action after the error shows that the window can be used again: drive 1 opens,
        // and drive 0, which fails on release, keeps its tray closed.
        QVERIFY(testsupport::press(f.window->btn_Eject));
        QVERIFY(f.sim->driveState(1).trayOpen);
        QVERIFY(!f.sim->driveState(0).trayOpen);
    }

    void nothingTickedOrABurnRunningMovesNothing()
    {
        // Declared before the fixture, so it is destroyed after it and outlives the window.
        MessageRecorder boxes;
        BurnFixture f;
        // Thirty seconds of writing outlast the checks below; the burn is ended by Cancel and not
        // by running out.
        QVERIFY(f.start(drives({"WriteSeconds=30", ""})));
        f.tickOnly({});
        QVERIFY(testsupport::press(f.window->btn_Eject));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Select at least one recorder.")});

        f.tickOnly({0});
        f.useImage(2048);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        // Ejecting before the drive is really writing would test the wrong state, so wait for the
        // status first.
        QTRY_VERIFY_WITH_TIMEOUT(f.status(0).startsWith(QStringLiteral("Writing")), 10000);
        // Drive 1 is idle but ticked too. Its tray must also stay shut, which shows that the whole
        // request is refused and not just the busy drive's part.
        f.tickOnly({0, 1});
        // Drops the "Select at least one recorder." box, so the count of one below belongs to this
        // eject alone.
        boxes.boxes.clear();
        QVERIFY(testsupport::trigger(f.window->EjectDisc1));
        // Refresh has no menu entry and its button is on the project page: out of reach while
        // the burn runs, so the eject above is all a user can ask of the busy recorders.
        QVERIFY(!testsupport::whyNotPressable(f.window->btn_Refresh).isEmpty());
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QVERIFY(!f.logged(QStringLiteral("Drive0.OpenTray")));
        QVERIFY(!f.logged(QStringLiteral("Drive1.OpenTray")));
        // The refused eject must not disturb the burn, which still runs and still holds its slot.
        QVERIFY(f.window->Burn->busy(1));
        QVERIFY(f.window->slot(1).inUse());
        // Cancel and wait for the end, so that the fixture is not torn down in the middle of a
        // burn.
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
    }

    void windowTexts_data()
    {
        QTest::addColumn<bool>("withLanguageFile");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("rowTexts"); // gathering, opening, closing, done
        QTest::newRow("defaults") << false
                                  << QStringList{"Gathering information, please wait...",
                                                 "Opening tray, please wait...", "Closing tray, please wait..."}
                                  << QStringList{"Gathering information...", "Opening tray...", "Closing tray...",
                                                 "Done"};
        QTest::newRow("translated") << true << QStringList{"Sammle", "Oeffne", "Schliesse"}
                                    << QStringList{"Lese...", "Oeffne Lade...", "Schliesse Lade...", "Fertig"};
    }

    void windowTexts()
    {
        QFETCH(bool, withLanguageFile);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, rowTexts);
        // Created before the fixture because the language file must be in place when the window
        // starts.
        testsupport::ExecutableDir exeDir;
        if (withLanguageFile) {
            // The two windows number their keys in opposite ways: for eject, Opening1 is the
            // caption and Opening the row text; for load, Closing is the caption and Closing1 the
            // row text. "Falsch" marks the decoys and must show up nowhere.
            QFile lng(exeDir.filePath(QStringLiteral("de.lng")));
            QVERIFY(lng.open(QIODevice::WriteOnly));
            // The load window's texts live in [v2.1.7]; the same keys elsewhere must not count.
            lng.write("[Captions]\nGathering=Sammle\n[Captions4]\nOpening1=Oeffne\nClosing=Falsch\n"
                      "Gathering=Lese...\nOpening=Oeffne Lade...\nClosing1=Falsch\nDone=Fertig\n"
                      "[v2.1.7]\nClosing=Schliesse\nClosing1=Schliesse Lade...\n");
            lng.close();
        }
        BurnFixture f;
        QVERIFY(f.start(drives({""})));
        QCOMPARE(devices::createRefreshWindow(f.window)->pnl_Scan->text(), captions[0]);
        QCOMPARE(devices::createEjectWindow(f.window)->pnl_Scan->text(), captions[1]);
        QCOMPARE(devices::createLoadWindow(f.window)->pnl_Scan->text(), captions[2]);
        auto window = devices::createEjectWindow(f.window);
        QCOMPARE(window->size(), QSize(350, 64));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);

        // Every text the row showed, as eject, load and the refresh after each write it.
        testsupport::RowHistory history(&f.recorders());
        QVERIFY(testsupport::press(f.window->btn_Eject));
        QVERIFY(testsupport::press(f.window->btn_Load));
        // Four texts for each action: moving, done, gathering, result. The results are the same in
        // both data rows because the language file written above has no entry for them.
        const QStringList expected{rowTexts[1], rowTexts[3], rowTexts[0], QStringLiteral("Not ready"),
                                   rowTexts[2], rowTexts[3], rowTexts[0], QStringLiteral("Empty DVD-R")};
        QCOMPARE(history.texts[0], expected);
    }
};

QUORVEL_TEST_MAIN(TestDeviceCommands)
#include "test_device_commands.moc"
