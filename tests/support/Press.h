// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Pressing a control the way a user does. A test that calls a window's handler directly passes
// even when the user could not reach the control (disabled, hidden, on the other page, behind a
// modal box); these helpers fail the test instead, then click with the mouse or trigger the
// action, so that the control's own wiring is what runs the handler.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace testsupport {

// How a refusal names the control: its object name, else an action's text, else its class.
inline QString controlName(const QObject* object)
{
    if (!object->objectName().isEmpty())
        return object->objectName();
    if (const auto* action = qobject_cast<const QAction*>(object))
        return action->text().remove(QLatin1Char('&'));
    return QString::fromLatin1(object->metaObject()->className());
}

// Why a user could not click the widget now; empty when they can.
inline QString whyNotPressable(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("there is no such control");
    const QString name = controlName(widget);
    // isVisible() and isEnabled() take the parents in: a page the stack does not show, a hidden
    // panel or a disabled window hide or disable everything on them.
    if (!widget->isVisible())
        return QStringLiteral("%1 is not visible").arg(name);
    if (!widget->isEnabled())
        return QStringLiteral("%1 is disabled").arg(name);
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && widget->window() != modal && !modal->isAncestorOf(widget))
        return QStringLiteral("%1 is behind the modal window %2").arg(name, controlName(modal));
    return {};
}

// Why a user could not trigger the action now: it must be enabled and visible, and be reachable
// through one of its widgets (a menu whose own entry is reachable, or a shown window).
inline QString whyNotTriggerable(const QAction* action)
{
    if (!action)
        return QStringLiteral("there is no such action");
    const QString name = controlName(action);
    // First, as a hidden action also counts as disabled.
    if (!action->isVisible())
        return QStringLiteral("%1 is not visible").arg(name);
    if (!action->isEnabled())
        return QStringLiteral("%1 is disabled").arg(name);
    QString reason = QStringLiteral("%1 is in no menu or window").arg(name);
    for (const QObject* object : action->associatedObjects()) {
        if (const auto* menu = qobject_cast<const QMenu*>(object)) {
            // A menu is reachable when its own entry in the menu bar (or parent menu) is.
            reason = whyNotTriggerable(menu->menuAction());
        } else if (const auto* widget = qobject_cast<const QWidget*>(object)) {
            reason = whyNotPressable(widget);
        }
        if (reason.isEmpty())
            return {};
    }
    return reason;
}

// Clicks the widget as a user does: a button through click() (a mouse click in the middle of a
// check box can miss its box and text), any other widget with the left button in its middle.
// Fails the test (and returns false) when a user could not click it now, at the caller's line.
// (The compiler's builtins name that line, not std::source_location: Debian's clang 14, which
// builds the sanitizer tests, cannot compile the one of the C++ library that GCC 12 comes with.)
inline bool press(QWidget* widget, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    const QString reason = whyNotPressable(widget);
    if (!reason.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("cannot press: ") + reason), file, line);
        return false;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->click();
    else
        QTest::mouseClick(widget, Qt::LeftButton);
    return true;
}

// Triggers the action as its menu entry or shortcut would; fails the test (and returns false)
// when a user could not reach it now.
inline bool trigger(QAction* action, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    const QString reason = whyNotTriggerable(action);
    if (!reason.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("cannot trigger: ") + reason), file, line);
        return false;
    }
    action->trigger();
    return true;
}

} // namespace testsupport
