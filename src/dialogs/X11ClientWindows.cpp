// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/X11ClientWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace x11 {

namespace {

// Windows of the client list may vanish at any moment; an X error about one must not end the
// program (Xlib's default handler exits).
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

class ErrorsIgnored {
public:
    explicit ErrorsIgnored(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler(ignoreError);
    }
    ~ErrorsIgnored()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    ErrorsIgnored(const ErrorsIgnored&) = delete;
    ErrorsIgnored& operator=(const ErrorsIgnored&) = delete;

private:
    Display* m_display;
    XErrorHandler m_previous = nullptr;
};

// A property as 32-bit items (which Xlib hands out as longs); empty when absent or of
// another type or format.
std::vector<unsigned long> longProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, property, 0, 1L << 16, False, type, &actualType, &actualFormat, &count,
                           &after, &data) == Success &&
        data && actualType == type && actualFormat == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

bool classMatches(Display* display, Window window, const QString& wmClass)
{
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool matches =
        (hint.res_name && QString::fromLatin1(hint.res_name).compare(wmClass, Qt::CaseInsensitive) == 0) ||
        (hint.res_class && QString::fromLatin1(hint.res_class).compare(wmClass, Qt::CaseInsensitive) == 0);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return matches;
}

// The title as the window manager shows it: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
QString titleOf(Display* display, Window window)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1L << 16, False, utf8, &actualType, &actualFormat, &count,
                           &after, &data) == Success &&
        data && actualType == utf8 && actualFormat == 8) {
        const QString title = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        XFree(data);
        return title;
    }
    if (data)
        XFree(data);

    XTextProperty name{};
    if (!XGetWMName(display, window, &name) || !name.value)
        return {};
    QString title;
    if (name.encoding == XA_STRING) {
        title = QString::fromLatin1(reinterpret_cast<const char*>(name.value), static_cast<qsizetype>(name.nitems));
    } else {
        char** list = nullptr;
        int listCount = 0;
        if (Xutf8TextPropertyToTextList(display, &name, &list, &listCount) >= Success && list && listCount > 0)
            title = QString::fromUtf8(list[0]);
        else
            title = QString::fromLatin1(reinterpret_cast<const char*>(name.value), static_cast<qsizetype>(name.nitems));
        if (list)
            XFreeStringList(list);
    }
    XFree(name.value);
    return title;
}

bool isMinimised(Display* display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const std::vector<unsigned long> state = longProperty(display, window, wmState, wmState);
    if (!state.empty())
        return state.front() == IconicState;
    const Atom netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    for (unsigned long atom : longProperty(display, window, netWmState, XA_ATOM))
        if (atom == hidden)
            return true;
    return false;
}

bool isMaximised(Display* display, Window window)
{
    const Atom netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    for (unsigned long atom : longProperty(display, window, netWmState, XA_ATOM))
        if (atom == vertical || atom == horizontal)
            return true;
    return false;
}

// The source of a request: the user, through a pager or task bar (so focus-stealing
// prevention lets it through), and the action that removes a state.
constexpr long FromUser = 2;
constexpr long Remove = 0;

// A request to the window manager about a window: EWMH has it sent to the root window, where
// the window manager listens for it.
void sendToWindowManager(Display* display, Window window, const char* message, std::initializer_list<long> data)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    int i = 0;
    for (long value : data)
        event.xclient.data.l[i++] = value;
    XSendEvent(display, XDefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

QByteArray displayName(_XDisplay* display)
{
    return display ? QByteArray(XDisplayString(display)) : QByteArray();
}

ClientWindows::ClientWindows(const QByteArray& name)
{
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

ClientWindows::~ClientWindows()
{
    if (m_display)
        XCloseDisplay(m_display);
}

WindowId ClientWindows::find(const QString& wmClass, const QString& title) const
{
    if (!m_display)
        return 0;
    ErrorsIgnored guard(m_display);
    const Atom clientList = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
    for (unsigned long window : longProperty(m_display, XDefaultRootWindow(m_display), clientList, XA_WINDOW))
        if (classMatches(m_display, window, wmClass) && titleOf(m_display, window) == title)
            return window;
    return 0;
}

void ClientWindows::restoreAndActivate(WindowId window) const
{
    if (!m_display || window == 0)
        return;
    ErrorsIgnored guard(m_display);
    // Mapping an iconic window asks for its normal state (ICCCM 4.1.4); one that was maximised
    // before it was minimised would come back maximised, so that state goes too.
    if (isMinimised(m_display, window))
        XMapRaised(m_display, window);
    if (isMaximised(m_display, window)) {
        sendToWindowManager(m_display, window, "_NET_WM_STATE",
                            {Remove, static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                             static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
                             FromUser});
    }
    sendToWindowManager(m_display, window, "_NET_ACTIVE_WINDOW", {FromUser, CurrentTime, 0});
}

} // namespace x11
