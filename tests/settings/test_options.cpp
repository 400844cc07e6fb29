// SPDX-License-Identifier: GPL-2.0-or-later
// The settings as the main window keeps them: loaded at creation, changed in the options
// dialog, saved at every close, also when the start-up finds no recorder or the file cannot be
// written.

#include "Press.h"
#include "TestSupport.h"

#include "MainWindowFixture.h"
#include "app/BurnPicture.h"
#include "app/unit_Main.h"
#include "settings/unit_Options.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// Drives the real main window and its options dialog against a settings file on disk, and checks
// the ticks the dialog shows, the values in BurnSettings, the burn hint and the bytes left in the
// file. init() removes the file and clears the recorded message boxes, start() brings a window up,
// and closeAndWait() takes it down, which is when the file gets written. onOptionsDialog() has to
// be armed before the command that opens the dialog, because that command returns only once the
// dialog is closed. A DialogState passed along is therefore filled by the time the command
// returns.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a failed
    // comparison shows which of the two it was.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

// What a save writes when there was no file and nothing was changed: LF line ends, the keys in
// this order, and TestMode as the single 0.
const QByteArray DefaultFile = "[Vantorix - Quorvel]\nEject=1\nFinalize=1\nBufferProtect=1\nTestMode=0\nVerify=1\n";

// What the dialog showed when it opened.
struct DialogState {
    // Stays false when no dialog came up. The ticks alone could not tell that, since they also
    // start as false.
    bool seen = false;
    bool finalize = false;
    bool testWrite = false;
    bool buffer = false;
    bool eject = false;
    bool verify = false;
};

// Runs action on the options dialog once it shows, while the command that opened it waits in
// the dialog's modal loop. A dialog the action leaves open is rejected, so no test hangs.
void onOptionsDialog(std::function<void(Tfrm_Options*)> action, DialogState* state = nullptr)
{
    // On the heap and without a parent, because it has to outlive this function. It polls until an
    // options dialog shows and then deletes itself, so arm it only for a command that opens one.
    auto* poll = new QTimer;
    poll->setInterval(5);
    // The action is copied, since this function has returned when the timer fires. The state is
    // only a pointer, so the caller's DialogState must live until the dialog has closed.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action, state] {
        // The cast gives null both for no modal widget and for one of another class, such as a
        // message box; the next tick then looks again.
        auto* dialog = qobject_cast<Tfrm_Options*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the action runs, because the action may process events and a second tick
        // would run it twice. deleteLater() is used because this code runs inside the timer's own
        // signal.
        poll->stop();
        poll->deleteLater();
        // Read before the action, so the state holds the ticks as the dialog opened and not as the
        // action leaves them. The values follow the field order of DialogState, not the key order
        // of the file.
        if (state)
            *state = {true,
                      dialog->chk_Finalize->isChecked(),
                      dialog->chk_TestWrite->isChecked(),
                      dialog->chk_Buffer->isChecked(),
                      dialog->chk_Eject->isChecked(),
                      dialog->chk_Verify->isChecked()};
        // Turns null if the action leads to the dialog's deletion, so the check below does not
        // touch a dead object.
        QPointer<Tfrm_Options> guard(dialog);
        action(dialog);
        if (guard && guard->isVisible()) {
            // qFail() only records the failure and goes on, so reject() still runs and releases
            // the command waiting in the modal loop.
            QTest::qFail("the options dialog stayed open", __FILE__, __LINE__);
            guard->reject();
        }
    });
    poll->start();
}

} // namespace

// Qt Test calls init() before and cleanup() after each test slot, and once per row for slots with
// a matching _data slot. The tests share only the message recorder and the path, and init() resets
// both.
class OptionsTest : public QObject {
    Q_OBJECT

    testsupport::MessageRecorder m_boxes;
    // Taken by init() from the environment of that moment. unwritableFileAtClose() moves the
    // config folder later and therefore works with a path of its own.
    QString m_path;

    // Creates and shows the main window and waits for its start-up sequence. With no recorder
    // the window closes itself, and the returned pointer is null.
    QPointer<Tfrm_Main> start(int recorders)
    {
        // Any non-zero count gives an engine with one drive, while the wait below compares the
        // list with the count itself. So only 0 and 1 are usable: 2 would wait out the 10 seconds.
        QPointer<Tfrm_Main> window = new Tfrm_Main(testsupport::simEngine(recorders ? "[Drive0]\nReady=0\n" : ""));
        window->show();
        // The null test comes first, as the window may delete itself during the wait. Otherwise
        // the start-up has to be done, with no modal box open and the recorder list filled.
        const bool ready = QTest::qWaitFor(
            [&] {
                return window.isNull() ||
                    (window->startupSequenceDone() && !QApplication::activeModalWidget() &&
                     window->lw_Recorders->topLevelItemCount() == recorders);
            },
            10000);
        // Only a warning, because QVERIFY returns without a value and cannot be used in a method
        // that returns one. The caller's own checks have to catch the failure.
        if (!ready)
            qWarning("the start-up sequence did not finish");
        return window;
    }

    // Takes the caller's pointer by reference and waits until it turns null, that is until the
    // window is destroyed and not merely hidden. Callers read the file after this.
    static void closeAndWait(QPointer<Tfrm_Main>& window)
    {
        window->close();
        if (!QTest::qWaitFor([&] { return window.isNull(); }, 5000))
            qWarning("the main window did not close");
    }

private slots:
    void init()
    {
        m_path = settings::settingsFilePath();
        QFile::remove(m_path);
        m_boxes.boxes.clear();
    }

    void cleanup()
    {
        // A failed check returns from the test at once and can leave its window open. It is
        // deleted here so that the next test does not start beside it.
        if (frm_Main)
            delete frm_Main;
    }

    void firstStartWithoutFile()
    {
        QPointer<Tfrm_Main> window = start(1);
        QVERIFY(window);
        // Refers into the window, so it must not be used after closeAndWait().
        const settings::TBurnSettings& s = window->BurnSettings;
        QVERIFY(s.Finalize && s.BufferProtect && s.Eject && !s.TestMode && s.Verify);
        QCOMPARE(window->burnHint(), QStringLiteral("Burn (Ctrl+B)"));

        DialogState shown;
        onOptionsDialog([](Tfrm_Options* d) { QTest::keyClick(d, Qt::Key_Escape); }, &shown);
        QVERIFY(testsupport::press(window->btn_Options));
        QVERIFY(shown.seen);
        QVERIFY(shown.finalize && !shown.testWrite && shown.buffer && shown.eject && shown.verify);
        QVERIFY2(!QFile::exists(m_path), "nothing is written before the window closes");

        closeAndWait(window);
        QVERIFY(window.isNull());
        QCOMPARE(readBytes(m_path), DefaultFile);
        QVERIFY(m_boxes.boxes.empty());
    }

    void noRecorderStillSavesSettings()
    {
        // TestMode keeps its place and value. The four missing keys are added behind it in the
        // order Eject, Finalize, BufferProtect, Verify, and the foreign section stays as it is.
        QVERIFY(testsupport::writeBytes(m_path, "[Welcome]\nShown=1\n[Vantorix - Quorvel]\nTestMode=1\n"));
        QPointer<Tfrm_Main> window = start(0);
        QTRY_VERIFY(window.isNull());
        QCOMPARE(m_boxes.texts(), QStringList{QStringLiteral("Unable to detect recorder.")});
        QCOMPARE(readBytes(m_path),
                 QByteArray("[Welcome]\nShown=1\n[Vantorix - Quorvel]\nTestMode=1\nEject=1\nFinalize=1\n"
                            "BufferProtect=1\nVerify=1\n"));
    }

    void testModeFromFileAndBurnHint()
    {
        // Eject is written in hex here to show that 0x0 reads as off. The CRLF line ends must
        // carry over to the keys the close adds.
        const QByteArray original = "; suite settings\r\n[Vantorix - Quorvel]\r\nEject=0x0\r\nTestMode=1\r\n";
        QVERIFY(testsupport::writeBytes(m_path, original));
        QPointer<Tfrm_Main> window = start(1);
        QVERIFY(window);
        QVERIFY(window->BurnSettings.TestMode);
        QVERIFY(!window->BurnSettings.Eject);
        // Test mode is already on, yet the hint still says Burn: loading the file does not turn
        // it, only OK in the dialog does.
        QCOMPARE(window->burnHint(), QStringLiteral("Burn (Ctrl+B)"));

        // OK without a change turns the hint, at once.
        DialogState shown;
        onOptionsDialog([](Tfrm_Options* d) { QTest::mouseClick(d->btn_OK, Qt::LeftButton); }, &shown);
        QVERIFY(testsupport::trigger(window->Options1));
        QVERIFY(shown.seen && shown.testWrite && !shown.eject);
        QCOMPARE(window->burnHint(), QStringLiteral("Simulate (Ctrl+B)"));
        // Only the hint changes to Simulate; the label and the menu entry keep their text.
        QCOMPARE(window->lbl_Burn->text(), QStringLiteral("Burn"));
        QCOMPARE(window->BurnCompilation1->text(), QStringLiteral("Burn"));

        // Enter presses OK: test write off and eject on, the hint follows, the file waits.
        onOptionsDialog([](Tfrm_Options* d) {
            d->chk_TestWrite->setChecked(false);
            d->chk_Eject->setChecked(true);
            QTest::keyClick(d, Qt::Key_Return);
        });
        QVERIFY(testsupport::press(window->btn_Options));
        QVERIFY(!window->BurnSettings.TestMode);
        QVERIFY(window->BurnSettings.Eject);
        QCOMPARE(window->burnHint(), QStringLiteral("Burn (Ctrl+B)"));
        QCOMPARE(readBytes(m_path), original);

        closeAndWait(window);
        QVERIFY(window.isNull());
        // Eject goes from 0x0 to 1 and TestMode from 1 to 0 on their own lines, then the three
        // missing keys follow.
        QCOMPARE(readBytes(m_path),
                 QByteArray("; suite settings\r\n[Vantorix - Quorvel]\r\nEject=1\r\nTestMode=0\r\n"
                            "Finalize=1\r\nBufferProtect=1\r\nVerify=1\r\n"));
    }

    void theVerifySwitch()
    {
        // On by default; off in the file shows unticked; OK stores it; the close saves it.
        QVERIFY(testsupport::writeBytes(m_path, "[Vantorix - Quorvel]\nVerify=0\n"));
        QPointer<Tfrm_Main> window = start(1);
        QVERIFY(window);
        QVERIFY(!window->BurnSettings.Verify);
        DialogState shown;
        onOptionsDialog(
            [](Tfrm_Options* d) {
                // A failing check inside this callback returns from the callback only. The dialog
                // is then still open, and onOptionsDialog() rejects it.
                QCOMPARE(d->chk_Verify->objectName(), QStringLiteral("chk_Verify"));
                // Below the other four boxes, in their column.
                QCOMPARE(d->chk_Verify->geometry(), d->chk_Eject->geometry().translated(0, 24));
                QVERIFY(testsupport::press(d->chk_Verify));
                QTest::mouseClick(d->btn_OK, Qt::LeftButton);
            },
            &shown);
        QVERIFY(testsupport::trigger(window->Options1));
        QVERIFY(shown.seen && !shown.verify);
        QVERIFY(window->BurnSettings.Verify);
        // OK has already turned the setting on, but the file keeps its 0 until the window closes.
        QCOMPARE(readBytes(m_path), QByteArray("[Vantorix - Quorvel]\nVerify=0\n"));

        // Unticked and cancelled: stays on.
        onOptionsDialog([](Tfrm_Options* d) {
            d->chk_Verify->setChecked(false);
            QVERIFY(testsupport::press(d->btn_Cancel));
        });
        QVERIFY(testsupport::trigger(window->Options1));
        QVERIFY(window->BurnSettings.Verify);

        // Unticked with OK: off, and the other four stay as they were.
        onOptionsDialog(
            [](Tfrm_Options* d) {
                d->chk_Verify->setChecked(false);
                QVERIFY(testsupport::press(d->btn_OK));
            },
            &shown);
        QVERIFY(testsupport::trigger(window->Options1));
        // The first dialog left false here, so true can only come from this last one; it also
        // shows that the cancelled untick was not kept.
        QVERIFY(shown.verify);
        const settings::TBurnSettings& s = window->BurnSettings;
        QVERIFY(!s.Verify && s.Finalize && s.BufferProtect && s.Eject && !s.TestMode);
        // Back on, then off again: the file's value is kept where it matches (the filed rule).
        closeAndWait(window);
        QVERIFY(window.isNull());
        QCOMPARE(readBytes(m_path),
                 QByteArray("[Vantorix - Quorvel]\nVerify=0\nEject=1\nFinalize=1\nBufferProtect=1\n"
                            "TestMode=0\n"));
    }

    void cancelChangesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("title bar") << "close";
        QTest::newRow("Enter on the focused Cancel button") << "enter-on-cancel";
    }
    void cancelChangesNothing()
    {
        QFETCH(QString, how);
        QPointer<Tfrm_Main> window = start(1);
        QVERIFY(window);
        onOptionsDialog([how](Tfrm_Options* d) {
            // Toggling all five makes each one differ from its default, so a single tick that
            // leaked through Cancel would show in the settings or in the next dialog.
            for (QCheckBox* box : {d->chk_Finalize, d->chk_TestWrite, d->chk_Buffer, d->chk_Eject, d->chk_Verify})
                box->toggle();
            if (how == QLatin1String("button"))
                QTest::mouseClick(d->btn_Cancel, Qt::LeftButton);
            else if (how == QLatin1String("escape"))
                QTest::keyClick(d, Qt::Key_Escape);
            else if (how == QLatin1String("enter-on-cancel")) {
                // With the focus here Return has to press Cancel, although OK is the default
                // button and takes Return elsewhere.
                d->btn_Cancel->setFocus();
                QTest::keyClick(d->btn_Cancel, Qt::Key_Return);
            } else
                d->close();
        });
        QVERIFY(testsupport::trigger(window->Options1));
        const settings::TBurnSettings& s = window->BurnSettings;
        QVERIFY(s.Finalize && s.BufferProtect && s.Eject && !s.TestMode && s.Verify);
        QCOMPARE(window->burnHint(), QStringLiteral("Burn (Ctrl+B)"));

        // The next dialog starts from the settings, not from the cancelled ticks.
        DialogState shown;
        onOptionsDialog([](Tfrm_Options* d) { d->reject(); }, &shown);
        QVERIFY(testsupport::trigger(window->Options1));
        QVERIFY(shown.seen && shown.finalize && !shown.testWrite && shown.buffer && shown.eject && shown.verify);
        // Every dialog is gone once it closed.
        QVERIFY(window->findChildren<Tfrm_Options*>().isEmpty());
        closeAndWait(window);
    }

    void dialogLayoutAndTexts()
    {
        testsupport::ExecutableDir exeDir;
        QPointer<Tfrm_Main> window = start(1);
        QVERIFY(window);
        QCOMPARE(window->Options1->shortcut(), QKeySequence(Qt::Key_F10));

        struct Seen {
            QString title;
            QStringList texts;
            QList<QRect> boxes;
            QRect ok;
            QRect cancel;
            QSize size;
            bool fixed = false;
            bool modal = false;
            bool okDefault = false;
            QPoint centreOffset;
        } seen;
        // Only collects and then rejects; the comparisons follow once the dialog has closed, where
        // a failing one ends the whole test.
        auto look = [&seen, &window](Tfrm_Options* d) {
            seen.title = d->windowTitle();
            seen.texts = {d->chk_Finalize->text(), d->chk_TestWrite->text(), d->chk_Buffer->text(),
                          d->chk_Eject->text(),    d->chk_Verify->text(),    d->btn_OK->text(),
                          d->btn_Cancel->text()};
            seen.boxes = {d->chk_Finalize->geometry(), d->chk_TestWrite->geometry(), d->chk_Buffer->geometry(),
                          d->chk_Eject->geometry(), d->chk_Verify->geometry()};
            seen.ok = d->btn_OK->geometry();
            seen.cancel = d->btn_Cancel->geometry();
            seen.size = d->size();
            seen.fixed = d->minimumSize() == d->maximumSize();
            seen.modal = d->isModal() && d->parentWidget() == window;
            seen.okDefault = d->btn_OK->isDefault() && !d->btn_Cancel->isDefault();
            seen.centreOffset = d->geometry().center() - window->geometry().center();
            d->reject();
        };
        onOptionsDialog(look);
        QVERIFY(testsupport::press(window->btn_Options));

        QCOMPARE(seen.title, QStringLiteral("Options"));
        QCOMPARE(
            seen.texts,
            (QStringList{QStringLiteral("Finalize disc (No further writing possible)"),
                         QStringLiteral("Simulate burn process (Test write)"),
                         QStringLiteral("Buffer underrun protection (BurnProof, JustLink etc.)"),
                         QStringLiteral("Eject disc after burn process is complete"),
                         QStringLiteral("Verify disc after writing"), QStringLiteral("OK"), QStringLiteral("Cancel")}));
        // 175 pixels for four boxes, one box row taller for the fifth.
        QCOMPARE(seen.size, QSize(413, 199));
        QVERIFY(seen.fixed);
        QVERIFY(seen.modal);
        QVERIFY(seen.okDefault);
        // The horizontal and vertical offsets are added up without their signs: 3,-3 gives 6 and
        // passes, 4,3 gives 7 and fails.
        QVERIFY2(seen.centreOffset.manhattanLength() <= 6,
                 qPrintable(QStringLiteral("offset %1,%2").arg(seen.centreOffset.x()).arg(seen.centreOffset.y())));
        for (int i = 0; i < seen.boxes.size(); ++i) {
            QCOMPARE(seen.boxes[i].size(), QSize(329, 17));
            QCOMPARE(seen.boxes[i].x(), seen.boxes[0].x());
            QCOMPARE(seen.boxes[i].y(), seen.boxes[0].y() + 24 * i);
        }
        QVERIFY(seen.boxes[0].x() < 413 / 2);
        QCOMPARE(seen.ok.size(), QSize(75, 25));
        QCOMPARE(seen.cancel.size(), QSize(75, 25));
        QVERIFY(seen.ok.right() < seen.cancel.left());
        QCOMPARE(seen.ok.y(), seen.cancel.y());
        // The buttons must lie in the lowest 48 rows, 151 to 198. QRect::bottom() is the last row
        // inside, so a button 25 high may start anywhere from 151 to 174.
        QVERIFY(seen.ok.top() >= 199 - 48 && seen.ok.bottom() < 199);
        QVERIFY(seen.cancel.right() < 413 && seen.cancel.left() > 413 / 2);
        QVERIFY(seen.boxes[4].bottom() < 199 - 48);

        // A language file that appears now is read by the next dialog, and by its OK.
        QVERIFY(testsupport::writeBytes(
            exeDir.filePath(QStringLiteral("de.lng")),
            "[v2.3.3]\nOptions=Optionen\n[Settings]\nFinalize=Abschliessen\nTestWrite=Simulieren\n"
            "Buffer=Puffer\nEject=Auswerfen\n[Buttons]\nOK=Jawohl\nCancel=Abbrechen\n"
            "[Menus]\nSimulate=Simulation (Strg+B)\n[Quorvel]\nVerify=Pruefen\n"));
        onOptionsDialog([&](Tfrm_Options* d) {
            look(d);
            // look() rejected it; OK on a fresh one below.
        });
        QVERIFY(testsupport::trigger(window->Options1));
        QCOMPARE(seen.title, QStringLiteral("Optionen"));
        QCOMPARE(seen.texts,
                 (QStringList{QStringLiteral("Abschliessen"), QStringLiteral("Simulieren"), QStringLiteral("Puffer"),
                              QStringLiteral("Auswerfen"), QStringLiteral("Pruefen"), QStringLiteral("Jawohl"),
                              QStringLiteral("Abbrechen")}));
        onOptionsDialog([](Tfrm_Options* d) {
            d->chk_TestWrite->setChecked(true);
            QVERIFY(testsupport::press(d->btn_OK));
        });
        QVERIFY(testsupport::trigger(window->Options1));
        QCOMPARE(window->burnHint(), QStringLiteral("Simulation (Strg+B)"));
        closeAndWait(window);
    }

    void twoCopiesOfTheProgramDoNotUndoEachOther()
    {
        // A switches Eject off; B starts; A closes; B, never touched, closes.
        QPointer<Tfrm_Main> a = new Tfrm_Main(testsupport::simEngine("[Drive0]\n"));
        a->BurnSettings.Eject = false;
        // Created before A saves, so B still loads Eject as on.
        QPointer<Tfrm_Main> b = new Tfrm_Main(testsupport::simEngine("[Drive0]\n"));
        QVERIFY(b->BurnSettings.Eject);
        a->SaveSettings();
        delete a.data();
        // B holds Eject=1, but that is what it loaded, so this save leaves the 0 that A wrote.
        b->SaveSettings();
        delete b.data();
        QCOMPARE(readBytes(m_path),
                 QByteArray("[Vantorix - Quorvel]\nEject=0\nFinalize=1\nBufferProtect=1\nTestMode=0\nVerify=1\n"));
        QVERIFY(m_boxes.boxes.empty());
    }

    void unwritableFileAtClose_data()
    {
        QTest::addColumn<int>("recorders");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("after a normal start") << 1 << QStringList();
        QTest::newRow("after no recorder was found") << 0 << QStringList{QStringLiteral("Unable to detect recorder.")};
    }
    void unwritableFileAtClose()
    {
        QFETCH(int, recorders);
        QFETCH(QStringList, messages);
        // A regular file where the config folder should be stops every user, root included.
        QTemporaryDir dir;
        QVERIFY(testsupport::writeBytes(dir.filePath(QStringLiteral("blocker")), "not a folder\n"));
        const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("blocker/config"))));
        const QString path = dir.filePath(QStringLiteral("blocker/config/vantorix.ini"));

        QPointer<Tfrm_Main> window = start(recorders);
        // Kept only to compare addresses after the window is gone, never to reach into it. It is
        // null when no recorder was found, and the owner check is then skipped.
        Tfrm_Main* const owner = window.data();
        if (window)
            closeAndWait(window);
        QTRY_VERIFY(window.isNull());
        // Put back before the comparisons, since a failing one returns at once and the next init()
        // would take its path from the blocked folder.
        qputenv("XDG_CONFIG_HOME", oldHome);

        // The write failure has to be the last box, after the one about the recorder if there was
        // one.
        QCOMPARE(m_boxes.texts(), messages << QStringLiteral("Unable to write to ") + path);
        const platform::MessageRecord& box = m_boxes.boxes.back();
        QCOMPARE(box.icon, platform::MessageIcon::Error);
        QCOMPARE(box.caption, QStringLiteral("Vantorix"));
        if (owner)
            QCOMPARE(box.owner, owner);
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("blocker"))), QByteArray("not a folder\n"));
    }
};

QUORVEL_TEST_MAIN(OptionsTest)
#include "test_options.moc"
