// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's about, help and welcome-screen commands, driven through their menu keys.
// The offscreen platform has no other programs' windows, so the welcome screen is never found
// running here (test_welcome_x11 covers that).

#include "Press.h"
#include "AuxFixture.h"
#include "TestSupport.h"

#include "dialogs/unit_About.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

// The carriage return between the sentences is part of the expected text, as the recorded messages
// are compared exactly.
const QString HelpMissing = QStringLiteral("The compiled help (.chm) file could not be found.\r"
                                           "The program must be reinstalled in order to access the help.");
const QString WelcomeMissing = QStringLiteral("Unable to launch the Welcome Screen.");

// Makes `name` in `dir` one of: a file, a link to a file, a link to nothing, a folder, or
// nothing at all.
void place(const QString& dir, const QString& name, const QString& kind)
{
    const QString path = QDir(dir).filePath(name);
    // Any kind not named in these branches, such as "none", creates nothing. For "link" the
    // content goes into target.bin beside the link, so the link leads to a real file.
    if (kind == QLatin1String("file") || kind == QLatin1String("link")) {
        const QString target = kind == QLatin1String("file") ? path : QDir(dir).filePath(QStringLiteral("target.bin"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("dangling link")) {
        // gone.bin is not created by this helper, so the link itself exists while its target does
        // not.
        QVERIFY(QFile::link(QDir(dir).filePath(QStringLiteral("gone.bin")), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir).mkdir(name));
    }
}

} // namespace

// Each test makes its own executable directory, recorders and window, so nothing passes from one
// row to the next. Files are placed before the window starts.
class TestAuxCommands : public QObject {
    Q_OBJECT

private slots:
    // Help opens when the name leads to a regular file, directly or through a link. A folder of
    // that name or a link to nothing counts as missing.
    void helpOpensTheFileOrWarns_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");
        QTest::newRow("file") << QStringLiteral("file") << true;
        QTest::newRow("link to a file") << QStringLiteral("link") << true;
        QTest::newRow("missing") << QStringLiteral("none") << false;
        QTest::newRow("link to nothing") << QStringLiteral("dangling link") << false;
        QTest::newRow("folder") << QStringLiteral("folder") << false;
    }
    void helpOpensTheFileOrWarns()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opened);
        testsupport::ExecutableDir exeDir;
        place(exeDir.path(), QStringLiteral("vantorix.chm"), kind);
        // Both recorders are in place before the window starts, so a box or a request during
        // start-up would also upset the counts below.
        testsupport::MessageRecorder boxes;
        testsupport::ShellRecorder shell;
        const QPointer<Tfrm_Main> window = testsupport::startMainWindow();
        QVERIFY(window);

        QTest::keyClick(window, Qt::Key_F1);

        if (opened) {
            QCOMPARE(boxes.boxes.size(), std::size_t(0));
            QCOMPARE(shell.requests.size(), std::size_t(1));
            QCOMPARE(shell.requests[0].kind, platform::ShellRequest::Open);
            // The help file is passed as a file URL, while the welcome program below is passed as
            // a plain path.
            QCOMPARE(shell.requests[0].target,
                     QUrl::fromLocalFile(exeDir.filePath(QStringLiteral("vantorix.chm"))).toString());
        } else {
            QCOMPARE(shell.requests.size(), std::size_t(0));
            QCOMPARE(boxes.texts(), QStringList{HelpMissing});
            QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Vantorix"));
            QCOMPARE(boxes.boxes[0].icon, platform::MessageIcon::Warning);
            QCOMPARE(boxes.boxes[0].owner, window.data());
        }
        // Help leaves the window as it was.
        QVERIFY(window && window->isVisible());
        // Help does not close the window, so the test has to delete it.
        delete window;
    }

    void helpWarningFromTheLanguageFile()
    {
        testsupport::ExecutableDir exeDir;
        QFile lng(exeDir.filePath(QStringLiteral("de.lng")));
        QVERIFY(lng.open(QIODevice::WriteOnly));
        lng.write("[Trial]\nChm=Hilfedatei fehlt.\nReinstalled=Bitte neu installieren.\n"
                  "[Messages]\nWelcome=Startbildschirm nicht startbar.\n");
        // Closed before the window starts, so the whole content is on disk when the language is
        // read.
        lng.close();
        testsupport::MessageRecorder boxes;
        testsupport::ShellRecorder shell;
        QPointer<Tfrm_Main> window = testsupport::startMainWindow();
        QVERIFY(window);
        QTest::keyClick(window, Qt::Key_F1);
        QTest::keyClick(window, Qt::Key_Backspace, Qt::AltModifier);
        // Both warnings in the order of the key presses. The first joins two translated entries
        // with a carriage return, as the English text does; the second is a single entry.
        QCOMPARE(boxes.texts(),
                 (QStringList{QStringLiteral("Hilfedatei fehlt.\rBitte neu installieren."),
                              QStringLiteral("Startbildschirm nicht startbar.")}));
        // Alt+Backspace closes the window even after a warning, and the wait allows for deletion
        // that comes later through the event loop.
        QTRY_VERIFY(!window);
    }

    // The command either starts the program or warns, and the window closes in both cases. As with
    // help, a folder of the right name does not count as the program.
    void welcomeScreenStartedOrWarnedAndToolCloses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("started");
        QTest::newRow("program present") << QStringLiteral("file") << true;
        QTest::newRow("link to the program") << QStringLiteral("link") << true;
        QTest::newRow("neither") << QStringLiteral("none") << false;
        QTest::newRow("folder of that name") << QStringLiteral("folder") << false;
    }
    void welcomeScreenStartedOrWarnedAndToolCloses()
    {
        QFETCH(QString, kind);
        QFETCH(bool, started);
        testsupport::ExecutableDir exeDir;
        place(exeDir.path(), QStringLiteral("vantorix"), kind);
        testsupport::ShellRecorder shell;
        const QPointer<Tfrm_Main> window = testsupport::startMainWindow();
        QVERIFY(window);
        // The warning comes while the window still stands, before it closes.
        bool windowUpDuringBox = false;
        // The flag becomes true when the box has the right owner, icon and text while the window
        // is visible. Each further box overwrites it, so the last one decides.
        const platform::MessageSink previous = platform::setMessageSink([&](const platform::MessageRecord& r) {
            windowUpDuringBox = window && window->isVisible() && r.owner == window.data() &&
                r.icon == platform::MessageIcon::Warning && r.text == WelcomeMissing;
        });

        QTest::keyClick(window, Qt::Key_Backspace, Qt::AltModifier);
        // Put back straight after the key press, because the sink refers to local variables that
        // end with this test.
        platform::setMessageSink(previous);

        if (started) {
            QCOMPARE(shell.requests.size(), std::size_t(1));
            QCOMPARE(shell.requests[0].kind, platform::ShellRequest::Start);
            QCOMPARE(shell.requests[0].target, exeDir.filePath(QStringLiteral("vantorix")));
            // With the program started, no matching warning may have come up, so the flag keeps
            // its first value.
            QVERIFY(!windowUpDuringBox);
        } else {
            QCOMPARE(shell.requests.size(), std::size_t(0));
            QVERIFY(windowUpDuringBox);
        }
        QTRY_VERIFY(!window);
    }

    void aboutBoxIsModalAndGoesAwayWhenClosed()
    {
        testsupport::ExecutableDir exeDir;
        QPointer<Tfrm_Main> window = testsupport::startMainWindow();
        QVERIFY(window);
        // Turns null when the box is destroyed, which is how the test can tell destroyed from
        // merely hidden.
        QPointer<Tfrm_About> seen;
        bool wasAbout = false;
        bool ownersFont = false;
        QString title;
        // Answer whatever modal window comes up, so a wrong one cannot hang the test.
        QTimer poll;
        poll.setInterval(10);
        // trigger() does not return while the modal box is open, so the box is examined and closed
        // from this timer, which fires inside the modal loop. Until a modal window appears, each
        // tick returns and the next one tries again.
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopped before the key press, so that a later tick cannot handle a window a second
            // time.
            poll.stop();
            // Null for any other kind of window; wasAbout then stays false, but Esc is still sent
            // so the loop can end.
            seen = qobject_cast<Tfrm_About*>(modal);
            wasAbout = seen != nullptr;
            title = modal->windowTitle();
            // Compared while the box is open, since neither its font nor its parent can be read
            // once it is destroyed.
            ownersFont = modal->font() == window->font() && modal->parentWidget() == window;
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        // Must be started before the command; afterwards it would be too late to close the box.
        poll.start();
        QVERIFY(testsupport::trigger(window->About1));
        QVERIFY(wasAbout);
        QVERIFY2(ownersFont, "the about box belongs to the main window and takes its font");
        QCOMPARE(title, QStringLiteral("About"));
        QVERIFY2(seen.isNull(), "the about box is destroyed when its modal loop returns");
        // A box that was hidden but kept would still be found among the window's children.
        QVERIFY(window->findChildren<Tfrm_About*>().isEmpty());
        delete window;
    }
};

QUORVEL_TEST_MAIN(TestAuxCommands)
#include "test_aux_commands.moc"
