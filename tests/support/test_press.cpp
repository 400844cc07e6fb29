// SPDX-License-Identifier: GPL-2.0-or-later
// The helpers that press controls as a user does refuse what a user could not reach.

#include "Press.h"
#include "TestSupport.h"

#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A window with a two-page stack, a button on each page and a File menu with one action.
struct Form {
    Form()
    {
        auto* stack = new QStackedWidget(&window);
        window.setCentralWidget(stack);
        auto* first = new QWidget;
        auto* second = new QWidget;
        // The first page added becomes the current one, which leaves second, and btn_Other on it,
        // hidden without a further call.
        stack->addWidget(first);
        stack->addWidget(second);
        button = new QPushButton(QStringLiteral("Go"), first);
        button->setObjectName(QStringLiteral("btn_Go"));
        panel = new QWidget(first);
        inner = new QPushButton(QStringLiteral("Inner"), panel);
        inner->setObjectName(QStringLiteral("btn_Inner"));
        auto* layout = new QVBoxLayout(first);
        layout->addWidget(button);
        layout->addWidget(panel);
        otherPage = new QPushButton(QStringLiteral("Other"), second);
        otherPage->setObjectName(QStringLiteral("btn_Other"));
        menu = window.menuBar()->addMenu(QStringLiteral("File"));
        action = menu->addAction(QStringLiteral("Go"));
        action->setObjectName(QStringLiteral("Go1"));
        // The button and the action count into the same clicks, so one number shows whether either
        // of them fired.
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        QObject::connect(action, &QAction::triggered, [this] { ++clicks; });
        // Qt reports a child as visible only once its window is shown; without this the reachable
        // controls would count as hidden too.
        window.show();
    }
    // Owns the widgets and the action the pointers below lead to, so they live no longer than the
    // form.
    QMainWindow window;
    QPushButton* button;
    QWidget* panel;
    QPushButton* inner;
    QPushButton* otherPage;
    QMenu* menu;
    QAction* action;
    int clicks = 0;
};

} // namespace

// QtTest calls a test slot once for each row of its _data slot, and each call builds a new Form,
// so what one row disables, hides or closes does not reach the next.
class TestPress : public QObject {
    Q_OBJECT
private slots:
    void reachableControlsAreClickedOnce()
    {
        Form f;
        QVERIFY(testsupport::press(f.button));
        QCOMPARE(f.clicks, 1);
        QVERIFY(testsupport::trigger(f.action));
        QCOMPARE(f.clicks, 2);
    }

    void unreachableButtonsAreRefused_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disabled") << 0 << "btn_Go is disabled";
        // Qt passes a disabled parent's state down, so the reason names the button and not the
        // panel that was disabled.
        QTest::newRow("parent disabled") << 1 << "btn_Inner is disabled";
        QTest::newRow("hidden") << 2 << "btn_Go is not visible";
        QTest::newRow("parent hidden") << 3 << "btn_Inner is not visible";
        QTest::newRow("other page") << 4 << "btn_Other is not visible";
        QTest::newRow("window closed") << 5 << "btn_Go is not visible";
        QTest::newRow("behind a modal box") << 6 << "btn_Go is behind the modal window box";
    }
    void unreachableButtonsAreRefused()
    {
        QFETCH(int, state);
        QFETCH(QString, reason);
        Form f;
        // Declared after f so that it is destroyed first; the window, its parent, would otherwise
        // try to delete an object on the stack.
        QDialog box(&f.window);
        box.setObjectName(QStringLiteral("box"));
        QWidget* target = f.button;
        switch (state) {
        case 0: f.button->setEnabled(false); break;
        case 1:
            f.panel->setEnabled(false);
            target = f.inner;
            break;
        case 2: f.button->hide(); break;
        case 3:
            f.panel->hide();
            target = f.inner;
            break;
        case 4: target = f.otherPage; break;
        case 5: f.window.close(); break;
        case 6:
            // Modality has to be set before the box is shown to take effect, and show() returns at
            // once where exec() would wait for the box to close.
            box.setModal(true);
            box.show();
            break;
        }
        QCOMPARE(testsupport::whyNotPressable(target), reason);
        // The test that presses it fails, and the click does not happen. The failure uses up
        // the expected one; were it still pending, the check after it would pass unexpectedly.
        QEXPECT_FAIL("", "a user cannot press it", Continue);
        const bool pressed = testsupport::press(target);
        QCOMPARE(testsupport::whyNotPressable(target), reason);
        QVERIFY(!pressed);
        QCOMPARE(f.clicks, 0);
    }

    void unreachableActionsAreRefused_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disabled") << 0 << "Go1 is disabled";
        QTest::newRow("hidden") << 1 << "Go1 is not visible";
        // The action itself is still enabled here; the menu has no object name, and the expected
        // reason carries its title instead.
        QTest::newRow("menu disabled") << 2 << "File is disabled";
        QTest::newRow("in no menu") << 3 << "Go1 is in no menu or window";
        QTest::newRow("window closed") << 4 << "QMenuBar is not visible";
    }
    void unreachableActionsAreRefused()
    {
        QFETCH(int, state);
        QFETCH(QString, reason);
        Form f;
        switch (state) {
        case 0: f.action->setEnabled(false); break;
        case 1: f.action->setVisible(false); break;
        case 2: f.menu->setEnabled(false); break;
        // This takes the action out of the menu's list but leaves the menu as its parent, so
        // f.action is still valid for the checks below.
        case 3: f.menu->removeAction(f.action); break;
        case 4: f.window.close(); break;
        }
        QCOMPARE(testsupport::whyNotTriggerable(f.action), reason);
        QEXPECT_FAIL("", "a user cannot trigger it", Continue);
        const bool triggered = testsupport::trigger(f.action);
        QCOMPARE(testsupport::whyNotTriggerable(f.action), reason);
        QVERIFY(!triggered);
        QCOMPARE(f.clicks, 0);
    }
};

// The macro creates the QApplication that the widgets in Form need before the test object runs.
QUORVEL_TEST_MAIN(TestPress)
#include "test_press.moc"
