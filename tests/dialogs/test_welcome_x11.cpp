// SPDX-License-Identifier: GPL-2.0-or-later
// The welcome screen found running on X11: the search through the window manager's client
// list, and the restore and activation that Alt+Backspace asks for before the tool closes.
// The program gets an X server of its own (Xvfb) before QApplication starts, so nothing here
// touches the desktop the tests run on. This test plays the window manager's bookkeeping: it
// sets the client list and window states itself and watches the requests sent to the root.
//
// Under ThreadSanitizer the main window stays on the offscreen platform: the xcb platform's own
// threads (its event reader, D-Bus) hand data over inside Qt, which is not instrumented, so the
// sanitizer would report Qt's internals. The search itself is still tested there.

#include "AuxFixture.h"
#include "Sanitizers.h"
#include "TestSupport.h"

#include "dialogs/X11ClientWindows.h"

#include <QDir>
#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

#ifdef QUORVEL_THREAD_SANITIZER
constexpr bool MainWindowOnXcb = false;
#else
constexpr bool MainWindowOnXcb = true;
#endif

// Starts Xvfb on a free display (it reports the number through -displayfd) and points this
// process at it, with the xcb platform where it may. Without it the tests skip, saying why.
class PrivateXServer {
public:
    PrivateXServer() { start(); }
    ~PrivateXServer()
    {
        if (m_keeper)
            XCloseDisplay(m_keeper);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return m_pid > 0 && failure.empty(); }
    std::string failure;

private:
    void start()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            failure = "no pipe for Xvfb";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        // -terminate: the server ends when its last client goes. This process holds one
        // connection from start to end, so the server outlives every test and still ends with
        // the process, however that ends (an abort skips the destructor below).
        std::vector<std::string> args = {"Xvfb",       "-displayfd", fd,  "-nolisten", "tcp",
                                         "-terminate", "-screen",    "0", "800x600x24"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(fds[0]);
            failure = "Xvfb could not be started (is the xvfb package installed?)";
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            failure = "Xvfb did not report its display";
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        m_keeper = XOpenDisplay(nullptr);
        if (!m_keeper) {
            failure = "the private X server refused a connection";
            return;
        }
        if (MainWindowOnXcb)
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus: without an address libdbus tries to autolaunch one for the new
        // display (and leaks while doing so); nothing here needs a bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    }

    pid_t m_pid = -1;
    Display* m_keeper = nullptr;
};

// Started before the QApplication is made (QUORVEL_TEST_MAIN_PREPARED), whose platform it sets.
PrivateXServer& privateServer()
{
    static PrivateXServer server;
    return server;
}

const char* const Title = "Vantorix Professional";

enum class State { Minimised, Normal, Maximised, MinimisedFromMaximised };

bool isIconic(State s)
{
    return s == State::Minimised || s == State::MinimisedFromMaximised;
}
bool isMaximised(State s)
{
    return s == State::Maximised || s == State::MinimisedFromMaximised;
}

// The test's own connection, standing in for the window manager's bookkeeping.
class FakeWindowManager {
public:
    FakeWindowManager() : d(XOpenDisplay(nullptr)), root(d ? XDefaultRootWindow(d) : 0) {}
    ~FakeWindowManager()
    {
        if (!d)
            return;
        XDeleteProperty(d, root, atom("_NET_CLIENT_LIST"));
        for (Window w : m_windows)
            XDestroyWindow(d, w);
        XCloseDisplay(d);
    }
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;

    Atom atom(const char* name) const { return XInternAtom(d, name, False); }

    Window makeWindow(std::string instance, std::string windowClass, const std::string& title, bool netWmName,
                      State state)
    {
        const Window w = XCreateSimpleWindow(d, root, 20, 20, 120, 80, 0, 0, 0);
        m_windows.push_back(w);
        if (!instance.empty() || !windowClass.empty()) {
            XClassHint hint{instance.data(), windowClass.data()};
            XSetClassHint(d, w, &hint);
        }
        if (!title.empty()) {
            XStoreName(d, w, title.c_str());
            if (netWmName)
                XChangeProperty(d, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        }
        const long wmState[2] = {isIconic(state) ? IconicState : NormalState, None};
        XChangeProperty(d, w, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wmState), 2);
        if (isMaximised(state)) {
            const long netState[2] = {static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                                      static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ"))};
            XChangeProperty(d, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(netState), 2);
        }
        // A minimised window is unmapped, as a window manager leaves it.
        if (!isIconic(state))
            XMapWindow(d, w);
        XSync(d, False);
        return w;
    }

    // A window id that no longer names a window, as a stale list entry would.
    Window goneWindow()
    {
        const Window w = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(d, w);
        XSync(d, False);
        return w;
    }

    void setClientList(const std::vector<Window>& windows)
    {
        std::vector<long> ids(windows.begin(), windows.end());
        XChangeProperty(d, root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
        XSync(d, False);
    }

    void removeClientList()
    {
        XDeleteProperty(d, root, atom("_NET_CLIENT_LIST"));
        XSync(d, False);
    }

    // From now on, requests sent to the root window reach this connection.
    void watchRoot()
    {
        XSelectInput(d, root, SubstructureNotifyMask);
        clientMessages();
    }

    std::vector<XClientMessageEvent> clientMessages()
    {
        XSync(d, False);
        std::vector<XClientMessageEvent> messages;
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage)
                messages.push_back(e.xclient);
        }
        return messages;
    }

    int mapState(Window w)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(d, w, &attributes);
        return attributes.map_state;
    }

    Display* const d;
    const Window root;

private:
    std::vector<Window> m_windows;
};

bool hasMessage(const std::vector<XClientMessageEvent>& messages, Atom type, Window w, std::vector<long> data)
{
    for (const XClientMessageEvent& m : messages) {
        if (m.message_type != type || m.window != w || m.format != 32)
            continue;
        bool same = true;
        for (std::size_t i = 0; i < data.size(); ++i)
            same = same && m.data.l[i] == data[i];
        if (same)
            return true;
    }
    return false;
}

} // namespace

class TestWelcomeX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!privateServer().running())
            QSKIP(qPrintable(
                QStringLiteral("needs a private X server: %1").arg(QString::fromStdString(privateServer().failure))));
    }

    void searchByClassAndTitle_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("netWmName");
        QTest::addColumn<QString>("list"); // "listed", "unlisted" or "no list"
        QTest::addColumn<bool>("found");
        const QString t = QString::fromLatin1(Title);
        QTest::newRow("class part") << "vantorix"
                                    << "Tfrm_Main" << t << true << "listed" << true;
        QTest::newRow("instance part, other case") << "TFRM_MAIN"
                                                   << "Welcome" << t << true << "listed" << true;
        QTest::newRow("title only in WM_NAME") << "vantorix"
                                               << "tfrm_main" << t << false << "listed" << true;
        QTest::newRow("the tool's own window") << "quorvel"
                                               << "tfrm_Main"
                                               << "Quorvel - Vantorix Professional" << true << "listed" << false;
        QTest::newRow("title in other case") << "vantorix"
                                             << "Tfrm_Main"
                                             << "vantorix professional" << true << "listed" << false;
        QTest::newRow("title with a trailing blank")
            << "vantorix"
            << "Tfrm_Main" << t + QLatin1Char(' ') << true << "listed" << false;
        QTest::newRow("other class") << "vantorix"
                                     << "Tfrm_Mainframe" << t << true << "listed" << false;
        QTest::newRow("not a managed client") << "vantorix"
                                              << "Tfrm_Main" << t << true << "unlisted" << false;
        QTest::newRow("no client list") << "vantorix"
                                        << "Tfrm_Main" << t << true << "no list" << false;
    }
    void searchByClassAndTitle()
    {
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, title);
        QFETCH(bool, netWmName);
        QFETCH(QString, list);
        QFETCH(bool, found);
        FakeWindowManager wm;
        QVERIFY(wm.d);
        const Window bare = wm.makeWindow({}, {}, {}, false, State::Normal);
        const Window candidate = wm.makeWindow(instance.toStdString(), windowClass.toStdString(), title.toStdString(),
                                               netWmName, State::Normal);
        if (list == QLatin1String("listed"))
            wm.setClientList({wm.goneWindow(), bare, candidate});
        else if (list == QLatin1String("unlisted"))
            wm.setClientList({wm.goneWindow(), bare});
        else
            wm.removeClientList();

        const x11::ClientWindows windows(qgetenv("DISPLAY"));
        QVERIFY(windows.isOpen());
        QCOMPARE(windows.find(QStringLiteral("tfrm_Main"), QString::fromLatin1(Title)),
                 found ? x11::WindowId(candidate) : x11::WindowId(0));
    }

    void runningWelcomeScreenIsRestoredAndToolCloses_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("minimised") << int(State::Minimised);
        QTest::newRow("maximised") << int(State::Maximised);
        QTest::newRow("normal") << int(State::Normal);
        QTest::newRow("minimised while maximised") << int(State::MinimisedFromMaximised);
    }
    void runningWelcomeScreenIsRestoredAndToolCloses()
    {
        QFETCH(int, state);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the main window runs on the xcb platform only outside ThreadSanitizer builds");
        // The program beside the tool must not be started when its window is already up.
        testsupport::ExecutableDir exeDir;
        QFile program(exeDir.filePath(QStringLiteral("vantorix")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        testsupport::ShellRecorder shell;
        testsupport::MessageRecorder boxes;
        FakeWindowManager wm;
        QVERIFY(wm.d);
        const QPointer<Tfrm_Main> window = testsupport::startMainWindow();
        QVERIFY(window);
        const Window welcome = wm.makeWindow("vantorix", "Tfrm_Main", Title, true, State(state));
        wm.setClientList({wm.makeWindow("other", "Other", "Other", true, State::Normal), welcome});
        wm.watchRoot();

        QTest::keyClick(window, Qt::Key_Backspace, Qt::AltModifier);
        QTRY_VERIFY(!window);

        QVERIFY(shell.requests.empty());
        QVERIFY(boxes.boxes.empty());
        const std::vector<XClientMessageEvent> sent = wm.clientMessages();
        QCOMPARE(wm.mapState(welcome), IsViewable);
        QVERIFY(hasMessage(sent, wm.atom("_NET_ACTIVE_WINDOW"), welcome, {2}));
        const bool unmaximised = hasMessage(sent, wm.atom("_NET_WM_STATE"), welcome,
                                            {0, static_cast<long>(wm.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                                             static_cast<long>(wm.atom("_NET_WM_STATE_MAXIMIZED_HORZ"))});
        QCOMPARE(unmaximised, isMaximised(State(state)));
    }
};

QUORVEL_TEST_MAIN_PREPARED(TestWelcomeX11, privateServer)
#include "test_welcome_x11.moc"
