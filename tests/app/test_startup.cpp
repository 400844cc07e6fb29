// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: the engine, the enumeration of recorders, the main window's first state.

#include "Press.h"
#include "TestSupport.h"
#include "MainWindowFixture.h"

#include "app/ProgramEntry.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QLabel>
#include <QTimer>

#include <optional>

using testsupport::MainWindowFixture;
using testsupport::MessageRecorder;

// Runs the start-up against simulated drives described in small ini texts and compares the list,
// the call log, the message boxes and the exit status. Most tests go through MainWindowFixture;
// those about a failing start set the environment variables themselves and call createMainWindow,
// createEngine or runProgram. These variables belong to the whole process, so a test that sets
// them has to unset them again before the next one runs. MessageRecorder collects the boxes, so
// that none waits for a click.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void noRecorderSaysSoAndCloses()
    {
        MessageRecorder boxes;
        MainWindowFixture f;
        QVERIFY(f.start("[Drive0]\nCanWritePrimary=0\n"));
        // The window closes from the event loop after start has returned, so this waits until the
        // guarded pointer turns null.
        QTRY_VERIFY(f.window.isNull());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Unable to detect recorder.")});
        // Index 0 is valid here because the comparison above has returned from the test unless
        // there was exactly one box.
        QCOMPARE(boxes.boxes[0].icon, platform::MessageIcon::Error);
    }

    void listsWritersWithTheirDiscs()
    {
        // Drive2 is no recorder and sits between two writers: the third row must still open the
        // drive by the index its drive reported, not by its list position.
        const QByteArray sim =
            "[Drive0]\nName=Alpha\nIndex=10\nTrack1=blank 1000\n"
            "[Drive1]\nName=Beta\nIndex=11\nReady=0\n"
            "[Drive2]\nName=Reader\nCanWritePrimary=0\nCanWriteSecondary=0\n"
            "[Drive3]\nName=Gamma\nIndex=13\nCanWritePrimary=0\nCanWriteSecondary=1\nMediaType=0\n"
            "[Drive4]\nName=Delta\nMediaType=10\nTrack1=written\n"
            "[Drive5]\nName=Epsilon\nMediaType=9\nTracks=3\nTrack1=written\nTrack2=written\nTrack3=blank 5\n"
            "[Drive6]\nName=Zeta\nMediaType=255\nTrack1=written\n"
            "[Drive7]\nName=Eta\nMediaType=17\nTrack1=blank 10\n"
            "[Drive8]\nName=Theta\nTrack1=unreadable\n"
            "[Drive9]\nName=Iota\nMediaType=17\nTrack1=written\n";
        MainWindowFixture f;
        QVERIFY(f.start(sim));
        // The index is what the row must hold for opening the drive. Sections without an Index
        // line report their section number, as Delta does with 4.
        struct Expected {
            const char* name;
            int index;
            const char* description; // nullptr: no description at all
        };
        // Gamma counts as a writer through CanWriteSecondary alone. Epsilon has a blank third
        // track but a written first one, so it is not called empty. Eta is blank with an unknown
        // type, which leaves "Empty " with its trailing space and no name after it.
        const Expected rows[] = {
            {"Alpha", 10, "Empty DVD-R"}, {"Beta", 11, "Not ready"}, {"Gamma", 13, "No disc"},
            {"Delta", 4, "CD-R"},         {"Epsilon", 5, "CD-RW"},   {"Zeta", 6, "CD-ROM"},
            {"Eta", 7, "Empty "},         {"Theta", 8, nullptr},     {"Iota", 9, ""},
        };
        QCOMPARE(f.recorders().topLevelItemCount(), int(std::size(rows)));
        for (int i = 0; i < int(std::size(rows)); ++i) {
            QTreeWidgetItem* row = f.recorderRow(i);
            QCOMPARE(row->text(0), QLatin1String(rows[i].name));
            QCOMPARE(row->data(0, Qt::UserRole).toInt(), rows[i].index);
            QCOMPARE(row->checkState(0), Qt::Checked);
            // An unset cell and an empty one both read as an empty string, so Theta and Iota look
            // the same to these checks; the null pointer only notes the different cause.
            if (rows[i].description)
                QCOMPARE(row->text(1), QLatin1String(rows[i].description));
            else
                QVERIFY(row->text(1).isEmpty());
        }
        // The scan with -1 is the second try for an empty result, so it must not appear when the
        // first scan has found drives.
        QVERIFY(f.sim->callLog().contains(QStringLiteral("Engine.ScanDevices(0)")));
        QVERIFY(!f.sim->callLog().contains(QStringLiteral("Engine.ScanDevices(-1)")));
    }

    void emptyFirstScanIsRetriedOnce()
    {
        MainWindowFixture f;
        // The simulated engine finds nothing on its first scan, and the drive turns up on the
        // second.
        QVERIFY(f.start("[Engine]\nFirstScanEmpty=1\n[Drive0]\nName=Late\n"));
        QVERIFY(f.window);
        QCOMPARE(f.recorders().topLevelItemCount(), 1);
        QCOMPARE(f.recorderRow(0)->text(0), QStringLiteral("Late"));
        // The log keeps the order of calls, so comparing the whole filtered list also proves that
        // there is no third scan.
        const QStringList scans = f.sim->callLog().filter(QStringLiteral("ScanDevices"));
        QCOMPARE(scans,
                 (QStringList{QStringLiteral("Engine.ScanDevices(0)"), QStringLiteral("Engine.ScanDevices(-1)")}));
    }

    void anEngineErrorEndsTheEnumerationWithTheRowsSoFar()
    {
        MessageRecorder boxes;
        MainWindowFixture f;
        // Reading the disc of the second drive throws. That drive gets no row, the third is not
        // reached, and the window stays open with the first row and without a box.
        QVERIFY(f.start("[Drive0]\nName=First\n[Drive1]\nName=Broken\nThrow=get_MediaInfo\n[Drive2]\nName=Never\n"));
        QVERIFY(f.window);
        QCOMPARE(f.recorders().topLevelItemCount(), 1);
        QCOMPARE(f.recorderRow(0)->text(0), QStringLiteral("First"));
        QVERIFY(boxes.boxes.empty());
    }

    void engineThatCannotStartShowsTheTwoLineBox()
    {
        MessageRecorder boxes;
        qputenv("QUORVEL_ENGINE", "no-such-engine");
        Tfrm_Main* window = createMainWindow();
        // Unset before the first check, because a failing check returns at once and would leave
        // the variable set for the tests that follow.
        qunsetenv("QUORVEL_ENGINE");
        QVERIFY(window == nullptr);
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("SDK library was not registered properly in your system.\r"
                                            "Try to re-install the software.")});
        // No main window exists yet that could own the box.
        QCOMPARE(boxes.boxes[0].owner, nullptr);
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeWindow());
    }

    void malformedSimulationFileIsAStartFailure()
    {
        MessageRecorder boxes;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sim.ini"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Drive0]\nName=X\nTrack1=half-full\n");
        // Closing flushes the text to disk before the engine reads it.
        out.close();
        qputenv("QUORVEL_ENGINE", "sim");
        qputenv("QUORVEL_SIM_DRIVES", file.toLocal8Bit());
        QString reason;
        // createEngine hands the reason back and shows nothing; the box counted at the end comes
        // from createMainWindow.
        QVERIFY(engine::createEngine(&reason) == nullptr);
        QVERIFY(createMainWindow() == nullptr);
        qunsetenv("QUORVEL_ENGINE");
        qunsetenv("QUORVEL_SIM_DRIVES");
        // The bad value Track1=half-full stands on the third line of the file, so the reason must
        // name the path followed by :3.
        QVERIFY2(reason.contains(file + QStringLiteral(":3")), qPrintable(reason));
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
    }

    void exitStatuses_data()
    {
        QTest::addColumn<QString>("simFile"); // "fifo" for a FIFO in the file's place
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("box");
        const QString noEngine = QStringLiteral("SDK library was not registered properly in your system.\r"
                                                "Try to re-install the software.");
        QTest::newRow("closed by the user") << "[Drive0]\n" << 0 << QString();
        // An empty file is valid but describes no drives, so the failure is the missing recorder
        // and not the engine.
        QTest::newRow("no recorder") << "" << 1 << QStringLiteral("Unable to detect recorder.");
        // Here the engine starts and has a drive, but creating a job throws; the box then shows
        // the engine's own message.
        QTest::newRow("no image-writing jobs") << "[Engine]\nThrow=CreateDataImage\n[Drive0]\n"
                                               << 1 << QStringLiteral("CreateDataImage failed (simulated)");
        QTest::newRow("the engine cannot start") << "[Drive0]\nTrack1=half-full\n" << 1 << noEngine;
        QTest::newRow("a FIFO as simulation file") << "fifo" << 1 << noEngine;
    }
    void exitStatuses()
    {
        // The whole program from its entry, as scripts see it end.
        QFETCH(QString, simFile);
        QFETCH(int, status);
        QFETCH(QString, box);
        MessageRecorder boxes;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sim.ini"));
        // Optional, because only one row of the table needs a FIFO; the others write a regular
        // file to the same path.
        std::optional<testsupport::FifoGuard> fifo;
        if (simFile == QLatin1String("fifo")) {
            fifo.emplace(path);
        } else {
            // The file object ends with this block, which closes and flushes it before runProgram
            // reads the path.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(simFile.toUtf8());
        }
        qputenv("QUORVEL_ENGINE", "sim");
        qputenv("QUORVEL_SIM_DRIVES", QFile::encodeName(path));
        // The user's Exit, once the window is up and its start-up is over.
        QTimer exit;
        exit.setInterval(10);
        QObject::connect(&exit, &QTimer::timeout, [] {
            // The window comes into being only inside runProgram, so the timer looks for it every
            // 10 ms. It waits until the start-up is over and no modal box is open before it
            // triggers Exit.
            if (frm_Main && frm_Main->startupSequenceDone() && !QApplication::activeModalWidget())
                QVERIFY(testsupport::trigger(frm_Main->Exit1));
        });
        // The rows with status 1 must end by themselves; with the timer running, an Exit could
        // hide a start that goes on by mistake.
        if (status == 0)
            exit.start();
        const int ended = runProgram();
        QString reason;
        // runProgram returns only a number, so the engine is created once more to get the reason.
        // This must come before the variables are unset, as they lead to the FIFO.
        if (fifo)
            QVERIFY(!engine::createEngine(&reason));
        qunsetenv("QUORVEL_ENGINE");
        qunsetenv("QUORVEL_SIM_DRIVES");
        QCOMPARE(ended, status);
        // A row without a box text expects an empty list, so a stray box fails the test too.
        QCOMPARE(boxes.texts(), box.isEmpty() ? QStringList() : QStringList{box});
        if (fifo) {
            // The guard reports whether it had to release a reader stuck on the FIFO; the right
            // exit status alone would not show that.
            QVERIFY2(!fifo->hadToUnblock(), "the start waited on the FIFO");
            // What standard error says.
            QCOMPARE(reason, path + QStringLiteral(": cannot read the simulation file (a FIFO, not a regular file)"));
        }
    }

    void firstStateWithoutLanguageFile()
    {
        // Set up before the fixture, since the captions compared below are fixed while the window
        // is being built.
        testsupport::ExecutableDir noLanguage;
        MainWindowFixture f;
        QVERIFY(f.start("[Drive0]\n"));
        Tfrm_Main& w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Quorvel - Vantorix Professional"));
        QCOMPARE(w.sts_BarPanel0->text(), QStringLiteral("No image file specified."));
        QCOMPARE(w.page(), 0);
        QVERIFY(w.btn_Browse->isDefault());
        QVERIFY(!w.btn_Exit->isEnabled());
        QCOMPARE(w.btn_Cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(w.size().width(), 630);
        // The pages take the full window width of 630.
        QCOMPARE(w.pc_Main->size(), QSize(630, 437));
        const QPoint offCentre = w.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        // Within rounding: QRect::center() of an even width lies half a pixel left of the middle.
        QVERIFY2(qAbs(offCentre.x()) <= 2 && qAbs(offCentre.y()) <= 2, "the window is not centred on the screen");
        QCOMPARE(w.btn_Burn->y() + 55, w.lbl_Burn->y());
        QVERIFY(!w.btn_Burn->pixmap().isNull());
        QCOMPARE(w.ImageList1.size(), 5);
        for (const QIcon& icon : w.ImageList1)
            QVERIFY(!icon.isNull());
    }

    void burnPictureFollowsThePointer()
    {
        MainWindowFixture f;
        QVERIFY(f.start("[Drive0]\n"));
        QWidget* picture = f.window->btn_Burn;
        // The picture's state is read from a property that names the image shown, which spares
        // comparing pixels.
        auto state = [&] { return picture->property("picture").toString(); };
        QCOMPARE(state(), QStringLiteral("burn"));
        // Enter and leave are sent as events, so the result does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(picture, &enter);
        QCOMPARE(state(), QStringLiteral("burn_hot"));
        // The right button is used on purpose: the pressed picture is not tied to the left one.
        QTest::mousePress(picture, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(state(), QStringLiteral("burn_pressed"));
        QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(5, 5));
        // Releasing does not bring back the hot picture; the pressed one stays until the pointer
        // leaves.
        QCOMPARE(state(), QStringLiteral("burn_pressed"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(picture, &leave);
        QCOMPARE(state(), QStringLiteral("burn"));
    }

    void pageShowHandlers()
    {
        MainWindowFixture f;
        QVERIFY(f.start("[Drive0]\n"));
        Tfrm_Main& w = *f.window;
        w.setPage(1);
        // The close command and the title bar's close button are switched together, so both are
        // checked on each page.
        QVERIFY(!w.closeCommandEnabled());
        QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(w.btn_Burn->isHidden());
        QVERIFY(w.lbl_Burn->isHidden());
        // A close from the title bar is refused while the progress page shows.
        QCloseEvent titleBarClose;
        // The event starts out accepted, so only a refusal by the window can change it.
        titleBarClose.setAccepted(true);
        QApplication::sendEvent(&w, &titleBarClose);
        QVERIFY(!titleBarClose.isAccepted());

        // These three lines put the buttons in a state other than the first one, so the checks
        // below prove that showing page 0 restores it.
        w.btn_Cancel->setText(QStringLiteral("Advance"));
        w.btn_Cancel->setDefault(true);
        w.btn_Exit->setEnabled(true);
        w.setPage(0);
        QVERIFY(w.closeCommandEnabled());
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!w.btn_Burn->isHidden());
        QVERIFY(!w.lbl_Burn->isHidden());
        QVERIFY(w.btn_Browse->isDefault());
        QVERIFY(!w.btn_Cancel->isDefault());
        QCOMPARE(w.btn_Cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(!w.btn_Exit->isEnabled());
        // Qt hides a window when its flags change, so the window must have been shown again after
        // the close button came back.
        QVERIFY(w.isVisible());
    }
};

QUORVEL_TEST_MAIN(TestStartup)
#include "test_startup.moc"
