// SPDX-License-Identifier: GPL-2.0-or-later
// The program used from the keyboard alone: every menu shortcut reaches its command wherever the
// focus rests, Tab walks the controls in the order they stand in the windows, Enter presses the
// button each window makes its default, and the menu bar opens with Alt for the commands that
// have no shortcut. Keys go to the focused widget, as a user's keys do.

#include "Press.h"
#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "platform/Shell.h"
#include "settings/unit_Options.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace {

const QByteArray TwoRecorders = "[Drive0]\nName=Recorder A\nWriteSeconds=0.05\n"
                                "[Drive1]\nName=Recorder B\nWriteSeconds=0.05\n";
// Writes that never end by themselves keep the progress page busy until they are cancelled.
const QByteArray TwoEndlessWrites = "[Drive0]\nName=Recorder A\nWriteSeconds=0.05\nOutcome=silent\n"
                                    "[Drive1]\nName=Recorder B\nWriteSeconds=0.05\nOutcome=silent\n";

// Notes every dialog that shows (by objectName, in order) and runs the action given for it once
// it is up; a dialog without an action is rejected, except the progress windows, which close
// themselves.
class DialogWatcher : public QObject {
public:
    DialogWatcher() { qApp->installEventFilter(this); }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    QStringList shown;
    std::map<QString, std::function<void(QDialog*)>> actions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog || !dialog->isWindow())
            return false;
        const QString name = dialog->objectName();
        shown << name;
        static const QStringList closeThemselves = {QStringLiteral("frm_Init"), QStringLiteral("frm_Refresh"),
                                                    QStringLiteral("frm_Eject"), QStringLiteral("frm_Load")};
        std::function<void(QDialog*)> action;
        if (const auto it = actions.find(name); it != actions.end())
            action = it->second;
        else if (!closeThemselves.contains(name))
            action = [](QDialog* d) { d->reject(); };
        if (action) {
            QPointer<QDialog> guard(dialog);
            QTimer::singleShot(0, dialog, [guard, action, name] {
                // Keys go where the focus is, so the dialog must have it first.
                if (!guard ||
                    !QTest::qWaitFor([guard] { return !guard || QApplication::activeWindow() == guard; }, 3000))
                    QTest::qFail(qPrintable(name + QStringLiteral(" did not become active")), __FILE__, __LINE__);
                if (guard)
                    action(guard);
                // A dialog the action left open would hang the test in its modal loop.
                if (guard && guard->isVisible()) {
                    QTest::qFail(qPrintable(name + QStringLiteral(" stayed open")), __FILE__, __LINE__);
                    guard->reject();
                }
            });
        }
        return false;
    }
};

class ShellRecorder {
public:
    ShellRecorder()
        : m_previous(platform::setShellSink([this](const platform::ShellRequest& r) {
              const QString verb =
                  r.kind == platform::ShellRequest::Open ? QStringLiteral("open ") : QStringLiteral("start ");
              requests << verb +
                      QFileInfo(QUrl(r.target).isLocalFile() ? QUrl(r.target).toLocalFile() : r.target).fileName();
          }))
    {
    }
    ~ShellRecorder() { platform::setShellSink(m_previous); }
    ShellRecorder(const ShellRecorder&) = delete;
    ShellRecorder& operator=(const ShellRecorder&) = delete;
    QStringList requests;

private:
    platform::ShellSink m_previous;
};

void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Presses keys on whatever has the keyboard focus now: an open menu, else the focused widget.
void press(const QKeySequence& keys)
{
    QWidget* target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QVERIFY2(target, "nothing has the keyboard focus");
    QTest::keySequence(target, keys);
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    press(QKeySequence(QKeyCombination(modifiers, key)));
}

// The objectNames that Tab (or Shift+Tab) visits from the focused widget until it comes back.
QStringList focusCycle(bool forward)
{
    QStringList names;
    QWidget* start = QApplication::focusWidget();
    if (!start)
        return {QStringLiteral("<no focus>")};
    for (int i = 0; i < 20; ++i) {
        names << QApplication::focusWidget()->objectName();
        press(forward ? Qt::Key_Tab : Qt::Key_Backtab);
        if (QApplication::focusWidget() == start)
            return names;
    }
    names << QStringLiteral("<no way back>");
    return names;
}

bool focusOn(QWidget* widget)
{
    widget->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; }, 2000);
}

// A main window started on simulated recorders, active, with a private executable folder that
// holds the help file and the welcome program, and recorders of what its commands did.
struct KeyboardFixture : testsupport::MainWindowFixture {
    testsupport::ExecutableDir exeDir;
    testsupport::MessageRecorder boxes;
    ShellRecorder shell;
    DialogWatcher dialogs;
    QTemporaryDir imageDir;

    bool startActive(const QByteArray& recorders)
    {
        touch(exeDir.filePath(QStringLiteral("vantorix.chm")));
        touch(exeDir.filePath(QStringLiteral("vantorix")));
        if (!start(recorders) || !window)
            return false;
        dialogs.shown.clear();
        reactivate();
        return QApplication::activeWindow() == window;
    }

    // Gives the main window the keyboard again, as a window manager does when a dialog over it
    // closes or when it is shown again after its title-bar buttons changed. The offscreen
    // platform has no window manager and leaves no window active then.
    void reactivate()
    {
        window->activateWindow();
        if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == window; }, 500))
            QApplication::setActiveWindow(window);
    }

    void startBurn()
    {
        const QString image = imageDir.filePath(QStringLiteral("image.iso"));
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(4096));
        f.close();
        window->txt_Image->setText(image);
        QVERIFY(testsupport::press(window->btn_Burn));
        QCOMPARE(window->page(), 1);
    }

    // What the commands did: dialogs shown, boxes, desktop requests, tray moves, the window gone.
    QStringList observed() const
    {
        QStringList seen;
        for (const QString& name : dialogs.shown)
            seen << QStringLiteral("dialog ") + name;
        for (const QString& text : boxes.texts())
            seen << QStringLiteral("box ") + text;
        seen << shell.requests;
        QStringList trays = sim && window
            ? sim->callLog().filter(QRegularExpression(QStringLiteral("\\.(Open|Close)Tray$")))
            : QStringList{};
        trays.sort();
        seen << trays;
        if (!window)
            seen << QStringLiteral("closed");
        return seen;
    }
};

const QString BurnRunning = QStringLiteral("box Please wait until the burn process has ended.");

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    void menuShortcutsReachTheirCommands_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("expected");

        struct Command {
            const char* name;
            QKeySequence keys;
            QStringList expected;
        };
        const QList<Command> commands = {
            {"Options (F10)", QKeySequence(Qt::Key_F10), {QStringLiteral("dialog frm_Options")}},
            {"Return to Welcome Screen (Alt+Backspace)",
             QKeySequence(Qt::ALT | Qt::Key_Backspace),
             {QStringLiteral("start vantorix"), QStringLiteral("closed")}},
            {"Burn (Ctrl+B)",
             QKeySequence(Qt::CTRL | Qt::Key_B),
             {QStringLiteral("box Please specify the image file.")}},
            {"Eject (Ctrl+E)",
             QKeySequence(Qt::CTRL | Qt::Key_E),
             {QStringLiteral("dialog frm_Eject"), QStringLiteral("dialog frm_Refresh"),
              QStringLiteral("Drive0.OpenTray"), QStringLiteral("Drive1.OpenTray")}},
            {"Load (Ctrl+L)",
             QKeySequence(Qt::CTRL | Qt::Key_L),
             {QStringLiteral("dialog frm_Load"), QStringLiteral("dialog frm_Refresh"),
              QStringLiteral("Drive0.CloseTray"), QStringLiteral("Drive1.CloseTray")}},
            {"Help (F1)", QKeySequence(Qt::Key_F1), {QStringLiteral("open vantorix.chm")}},
        };
        for (const char* focus : {"txt_Image", "lw_Recorders", "btn_Refresh"})
            for (const Command& c : commands)
                QTest::addRow("%s, focus on %s", c.name, focus) << c.keys << QString::fromLatin1(focus) << c.expected;

        // During a burn the tray commands refuse with a box, a second Burn does nothing at all,
        // and the return to the welcome screen asks first (the box is answered No here).
        QTest::newRow("Burn (Ctrl+B) during a burn")
            << QKeySequence(Qt::CTRL | Qt::Key_B) << QStringLiteral("lw_Progress") << QStringList{};
        QTest::newRow("Options (F10) during a burn") << QKeySequence(Qt::Key_F10) << QStringLiteral("lw_Progress")
                                                     << QStringList{QStringLiteral("dialog frm_Options")};
        QTest::newRow("Help (F1) during a burn") << QKeySequence(Qt::Key_F1) << QStringLiteral("btn_Cancel")
                                                 << QStringList{QStringLiteral("open vantorix.chm")};
        QTest::newRow("Eject (Ctrl+E) during a burn")
            << QKeySequence(Qt::CTRL | Qt::Key_E) << QStringLiteral("lw_Progress") << QStringList{BurnRunning};
        QTest::newRow("Load (Ctrl+L) during a burn")
            << QKeySequence(Qt::CTRL | Qt::Key_L) << QStringLiteral("btn_Cancel") << QStringList{BurnRunning};
        QTest::newRow("Return to Welcome Screen (Alt+Backspace) during a burn")
            << QKeySequence(Qt::ALT | Qt::Key_Backspace) << QStringLiteral("lw_Progress")
            << QStringList{QStringLiteral("box Writing is in progress. Stop every recorder and close?")};
    }
    void menuShortcutsReachTheirCommands()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, focus);
        QFETCH(QStringList, expected);
        KeyboardFixture f;
        const bool duringBurn = focus == QLatin1String("lw_Progress") || focus == QLatin1String("btn_Cancel");
        QVERIFY(f.startActive(duringBurn ? TwoEndlessWrites : TwoRecorders));
        // Each row's recorder, icon and status text, once both writes have reached their end.
        const auto progressRows = [&f] {
            QStringList rows;
            for (int i = 0; i < f.window->lw_Progress->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = f.window->lw_Progress->topLevelItem(i);
                rows << row->text(0) + QLatin1Char('|') + QString::number(Tfrm_Main::progressIcon(row)) +
                        QLatin1Char('|') + row->text(1);
            }
            return rows;
        };
        const QStringList writing = {QStringLiteral("Recorder A|2|Writing to disc... 100%"),
                                     QStringLiteral("Recorder B|2|Writing to disc... 100%")};
        if (duringBurn) {
            f.startBurn();
            QTRY_COMPARE(progressRows(), writing);
        }
        auto* target = f.window->findChild<QWidget*>(focus);
        QVERIFY(target);
        QVERIFY(focusOn(target));

        press(keys);

        QTRY_COMPARE(f.observed(), expected);
        if (duringBurn && f.window) {
            QCOMPARE(f.window->page(), 1);
            QCOMPARE(progressRows(), writing);
            QVERIFY(f.window->Burn->busy(1) && f.window->Burn->busy(2));
            QVERIFY(f.window->btn_Cancel->isEnabled());
            QCOMPARE(f.sim->callLog().filter(QStringLiteral(".WriteImage(")).size(), 2);
        }
    }

    void tabOrderFollowsTheLayout()
    {
        KeyboardFixture f;
        QVERIFY(f.startActive(TwoEndlessWrites));
        // A keyboard user can start at once: the focus is on the project page.
        QVERIFY(QApplication::focusWidget() && f.window->tab_Project->isAncestorOf(QApplication::focusWidget()));

        // The path box and the list on the left, then the buttons on the right, top to bottom,
        // down to the Burn picture.
        const QStringList project = {QStringLiteral("txt_Image"),   QStringLiteral("lw_Recorders"),
                                     QStringLiteral("btn_Browse"),  QStringLiteral("btn_Refresh"),
                                     QStringLiteral("btn_Eject"),   QStringLiteral("btn_Load"),
                                     QStringLiteral("btn_Options"), QStringLiteral("btn_Burn")};
        QVERIFY(focusOn(f.window->txt_Image));
        QCOMPARE(focusCycle(true), project);
        QStringList backwards = project;
        std::reverse(backwards.begin() + 1, backwards.end());
        QCOMPARE(focusCycle(false), backwards);

        // The progress page: its list, then Cancel; Exit and Save report join once the burn has ended.
        f.startBurn();
        QVERIFY(focusOn(f.window->lw_Progress));
        QCOMPARE(focusCycle(true), (QStringList{QStringLiteral("lw_Progress"), QStringLiteral("btn_Cancel")}));
        // Enter on the focused Cancel cancels the writes.
        QVERIFY(focusOn(f.window->btn_Cancel));
        press(Qt::Key_Return);
        QTRY_VERIFY(f.window->btn_Exit->isEnabled());
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
        QVERIFY(focusOn(f.window->lw_Progress));
        QCOMPARE(focusCycle(true),
                 (QStringList{QStringLiteral("lw_Progress"), QStringLiteral("btn_Cancel"), QStringLiteral("btn_Exit"),
                              QStringLiteral("btn_SaveReport")}));

        // The options dialog: the five boxes top to bottom, then OK and Cancel.
        QStringList options;
        f.dialogs.actions[QStringLiteral("frm_Options")] = [&options](QDialog* d) {
            options = focusCycle(true);
            d->reject();
        };
        press(Qt::Key_F10);
        QCOMPARE(options,
                 (QStringList{QStringLiteral("chk_Finalize"), QStringLiteral("chk_TestWrite"),
                              QStringLiteral("chk_Buffer"), QStringLiteral("chk_Eject"), QStringLiteral("chk_Verify"),
                              QStringLiteral("btn_OK"), QStringLiteral("btn_Cancel")}));
    }

    void arrowsAndSpaceTickRecorders()
    {
        KeyboardFixture f;
        QVERIFY(f.startActive(TwoRecorders));
        QVERIFY(focusOn(f.window->lw_Recorders));
        f.window->lw_Recorders->setCurrentItem(f.recorderRow(0));
        press(Qt::Key_Down);
        press(Qt::Key_Space);
        QCOMPARE(f.recorderRow(0)->checkState(0), Qt::Checked);
        QCOMPARE(f.recorderRow(1)->checkState(0), Qt::Unchecked);
        press(Qt::Key_Space);
        QCOMPARE(f.recorderRow(1)->checkState(0), Qt::Checked);
    }

    void enterPressesTheDefaultButton_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("expected");
        // Browse is the project page's default; a focused button takes Enter itself.
        QTest::newRow("path box") << QStringLiteral("txt_Image") << QStringList{QStringLiteral("dialog dlg_Browse")};
        QTest::newRow("recorder list") << QStringLiteral("lw_Recorders")
                                       << QStringList{QStringLiteral("dialog dlg_Browse")};
        QTest::newRow("Browse") << QStringLiteral("btn_Browse") << QStringList{QStringLiteral("dialog dlg_Browse")};
        QTest::newRow("Refresh") << QStringLiteral("btn_Refresh") << QStringList{QStringLiteral("dialog frm_Refresh")};
        QTest::newRow("Options") << QStringLiteral("btn_Options") << QStringList{QStringLiteral("dialog frm_Options")};
        QTest::newRow("Eject") << QStringLiteral("btn_Eject")
                               << QStringList{QStringLiteral("dialog frm_Eject"), QStringLiteral("dialog frm_Refresh"),
                                              QStringLiteral("Drive0.OpenTray"), QStringLiteral("Drive1.OpenTray")};
    }
    void enterPressesTheDefaultButton()
    {
        QFETCH(QString, focus);
        QFETCH(QStringList, expected);
        KeyboardFixture f;
        QVERIFY(f.startActive(TwoRecorders));
        QVERIFY(focusOn(f.window->findChild<QWidget*>(focus)));
        press(Qt::Key_Return);
        QTRY_COMPARE(f.observed(), expected);
        QCOMPARE(f.window->page(), 0);
    }

    void enterAfterABurnAdvances()
    {
        KeyboardFixture f;
        QVERIFY(f.startActive(TwoRecorders));
        f.window->BurnSettings.Eject = false;
        QVERIFY(focusOn(f.window->txt_Image));
        f.startBurn();
        QTRY_VERIFY(f.window->btn_Exit->isEnabled());
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Advance"));
        // The focus followed the page; Enter there presses Advance.
        QVERIFY(f.window->focusWidget() && f.window->tab_Progress->isAncestorOf(f.window->focusWidget()));
        press(Qt::Key_Return);
        QCOMPARE(f.window->page(), 0);
        QCOMPARE(f.observed(), QStringList{QStringLiteral("dialog frm_Refresh")});
        // And back to where it was on the project page.
        QCOMPARE(f.window->focusWidget(), f.window->txt_Image);
    }

    void enterPressesOkInTheOptionsDialog()
    {
        KeyboardFixture f;
        QVERIFY(f.startActive(TwoRecorders));
        QVERIFY(f.window->BurnSettings.Finalize.load());
        int result = -1;
        f.dialogs.actions[QStringLiteral("frm_Options")] = [&result](QDialog* d) {
            QObject::connect(d, &QDialog::finished, d, [&result](int r) { result = r; });
            // Space ticks off the focused first box; Enter then confirms.
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("chk_Finalize"));
            press(Qt::Key_Space);
            press(Qt::Key_Return);
        };
        press(Qt::Key_F10);
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!f.window->BurnSettings.Finalize.load());
    }

    // About and Exit have no shortcut: Alt opens the menu bar, the arrows and Enter reach them.
    void menuBarReachesAboutAndExit()
    {
        KeyboardFixture f;
        QVERIFY(f.startActive(TwoRecorders));
        QVERIFY(focusOn(f.window->lw_Recorders));
        int aboutResult = -1;
        QString aboutFocus;
        f.dialogs.actions[QStringLiteral("frm_About")] = [&](QDialog* d) {
            QObject::connect(d, &QDialog::finished, d, [&aboutResult](int r) { aboutResult = r; });
            aboutFocus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            press(Qt::Key_Return);
        };

        press(Qt::Key_Alt);
        press(Qt::Key_Right); // from File to Recorder
        press(Qt::Key_Right); // to Help
        press(Qt::Key_Down);  // opens Help on its first item
        QTRY_VERIFY(QApplication::activePopupWidget() == f.window->Help1);
        press(Qt::Key_Down); // past the separator to About
        press(Qt::Key_Return);
        QTRY_COMPARE(f.dialogs.shown, QStringList{QStringLiteral("frm_About")});
        QCOMPARE(aboutResult, int(QDialog::Accepted));
        QCOMPARE(aboutFocus, QStringLiteral("btn_OK"));
        f.reactivate();

        press(Qt::Key_Alt);
        press(Qt::Key_Down); // opens File on Options
        QTRY_VERIFY(QApplication::activePopupWidget() == f.window->File1);
        press(Qt::Key_Down); // past the separator to Return to Welcome Screen
        press(Qt::Key_Down); // past the separator to Exit
        press(Qt::Key_Return);
        QTRY_VERIFY(!f.window);
        QCOMPARE(f.boxes.texts(), QStringList{});
    }
};

QUORVEL_TEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
