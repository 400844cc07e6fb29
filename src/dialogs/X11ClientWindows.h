// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Finding and bringing up another program's top-level window on an X11 display, through the
// window manager's client list (_NET_CLIENT_LIST). No X11 type appears here, so callers and
// tests need no X11 header.

#include <QByteArray>
#include <QString>

struct _XDisplay;

namespace x11 {

using WindowId = unsigned long;

// The name of the display a connection talks to (for opening a second one to it).
QByteArray displayName(_XDisplay* display);

class ClientWindows {
public:
    // Opens a connection of its own to the display; an empty name means $DISPLAY.
    explicit ClientWindows(const QByteArray& displayName);
    ~ClientWindows();
    ClientWindows(const ClientWindows&) = delete;
    ClientWindows& operator=(const ClientWindows&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The first window of the client list whose WM_CLASS (instance or class part, compared
    // without regard to case) is wmClass and whose title is exactly title; 0 when there is
    // none, when the display has no client list, or when no connection could be opened.
    WindowId find(const QString& wmClass, const QString& title) const;

    // Shows the window in its normal state (a minimised one is mapped again, a maximised one
    // loses its maximised state) and asks the window manager to activate it.
    void restoreAndActivate(WindowId window) const;

private:
    _XDisplay* m_display = nullptr;
};

} // namespace x11
