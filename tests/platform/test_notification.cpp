// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop notification at the end of a burn: its texts from the discs' records, and its trip
// over D-Bus to a notification service (a fake one on a private bus of the test's own); without a
// bus or without a service nothing breaks and nothing waits.

#include "CoreTestSupport.h"

#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

namespace {

// Only the outcome is set; the other fields keep what DiscRecord gives them, so the summary tests
// vary nothing but the outcome.
burn::DiscRecord disc(burn::Outcome outcome)
{
    burn::DiscRecord r;
    r.outcome = outcome;
    return r;
}

// Sets an environment variable (or removes it, for a null value) for as long as it lives.
class EnvironmentVariable {
public:
    // The old state is read in the initializer list, before the body overwrites the variable. Only
    // the pointer to the name is kept, so the name must outlive the object; the string literals
    // used here do.
    EnvironmentVariable(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        // Null and empty differ here: QByteArray() removes the variable, while QByteArray("")
        // would set it to an empty string.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentVariable()
    {
        // m_had tells a variable that was set but empty from one that was not set at all, so each
        // gets back its exact former state.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, perhaps after another object had changed
    // it.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A session bus of the test's own: a dbus-daemon with a configuration that starts no services.
class PrivateBus {
public:
    // Returns true only once the daemon has printed its address, so a caller can connect straight
    // away. The tests look for "not installed" in the reason: they skip when they find it and fail
    // on any other reason, so that wording must stay in step with them.
    bool start(QString* why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) {
            *why = QStringLiteral("dbus-daemon is not installed (package dbus)");
            return false;
        }
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // The socket lies in the temporary folder, so parallel runs do not meet. The policy lets
        // any client own any name, which the fake service needs to claim
        // org.freedesktop.Notifications.
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                QFile::encodeName(m_dir.filePath(QStringLiteral("bus"))) +
                "</listen>\n  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
        // Closing flushes the configuration to disk before the daemon reads it.
        f.close();
        // With --nofork the daemon stays the very process that m_daemon started, so the destructor
        // can end it. With --print-address it writes its address to standard output, where the
        // loop below picks it up.
        m_daemon.start(
            program,
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000)) {
            *why = m_daemon.errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        // Waits for a whole line, so that an address arriving in pieces is not read cut off. The
        // wait goes in slices of at most 100 ms until about 10 seconds have passed.
        while (!m_daemon.canReadLine() && timer.elapsed() < 10000)
            m_daemon.waitForReadyRead(100);
        // The line ends in a newline, which must not become part of the address. If no line came,
        // the result is empty and the start counts as failed.
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (address.isEmpty())
            *why = QStringLiteral("dbus-daemon printed no address: %1")
                       .arg(QString::fromUtf8(m_daemon.readAllStandardError()));
        return !address.isEmpty();
    }
    // Asks the daemon to end and kills it if it has not done so after 5 seconds; the last wait
    // then collects the killed process. This runs before the members are destroyed, so the daemon
    // is gone before its folder is removed. A daemon that never started is left alone.
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    // Filled by start(); clients use it as DBUS_SESSION_BUS_ADDRESS or connect to it directly.
    QString address;

private:
    // Holds both the configuration and the socket, so it has to last as long as the daemon runs.
    QTemporaryDir m_dir;
    QProcess m_daemon;
};


using testsupport::markedExample;
} // namespace

// The notification service's one method we call, as a desktop's notification daemon offers it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The fields stand in the order of Notify's parameters, because Notify fills them by position.
    // Swapping summary and body, both strings, would compile and mix them up.
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Call> calls;

public slots:
    // Qt D-Bus picks the slot by its name and parameter types, so changing a type here would keep
    // the call from arriving. The returned id is the number of calls so far: 1 for the first, 2
    // for the second.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return uint(calls.size());
    }
};

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the test of the same name. Folders, buses and environment variables are undone by destructors,
// so they are also cleaned up when a failed check returns early.
class TestNotification : public QObject {
    Q_OBJECT

private slots:
    // The expected texts carry << and >>, which the built-in English ones lack, so a match shows
    // that each text was read from the file.
    void theExampleLanguageFileHoldsTheTexts()
    {
        const QByteArray example = markedExample();
        QVERIFY(!example.isEmpty());
        testsupport::ExecutableDir exeDir;
        QFile f(exeDir.filePath(QStringLiteral("example.lng")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(example);
        f.close();
        const platform::NotificationTexts t = platform::lookUpNotificationTexts();
        QCOMPARE(t.Done, QStringLiteral("<<Burn finished>>"));
        QCOMPARE(t.Problems, QStringLiteral("<<Burn finished with problems>>"));
        QCOMPARE(t.Succeeded, QStringLiteral("<<%1 succeeded>>"));
        QCOMPARE(t.Failed, QStringLiteral("<<%1 failed>>"));
        QCOMPARE(t.Cancelled, QStringLiteral("<<%1 cancelled>>"));
        QCOMPARE(t.Refused, QStringLiteral("<<%1 not written>>"));
    }
    // The outcomes travel as ints, and the test casts them back to burn::Outcome.
    void theSummaryOfABurn_data()
    {
        using O = burn::Outcome;
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("problems");
        QTest::newRow("all written") << QList<int>{int(O::Completed), int(O::Completed)} << "Burn finished"
                                     << "2 succeeded" << false;
        // Six discs: two completed, two failed, one cancelled and one refused, so the four counts
        // add up to six.
        QTest::newRow("mixed") << QList<int>{int(O::Completed), int(O::Failed),    int(O::Cancelled),
                                             int(O::Refused),   int(O::Completed), int(O::Failed)}
                               << "Burn finished with problems"
                               << "2 succeeded, 2 failed, 1 cancelled, 1 not written" << true;
        // The succeeded count appears even at zero, while failed and cancelled are left out at
        // zero. A single refused disc is enough for the title with problems.
        QTest::newRow("none written") << QList<int>{int(O::Refused)} << "Burn finished with problems"
                                      << "0 succeeded, 1 not written" << true;
        QTest::newRow("pending discs count as nothing")
            << QList<int>{int(O::Pending), int(O::Completed)} << "Burn finished"
            << "1 succeeded" << false;
        // An empty list is no problem: the title is the plain one and the body still holds its
        // succeeded count.
        QTest::newRow("no discs") << QList<int>{} << "Burn finished"
                                  << "0 succeeded" << false;
    }
    void theSummaryOfABurn()
    {
        QFETCH(QList<int>, outcomes);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(bool, problems);
        testsupport::ExecutableDir exeDir; // no language file: the English texts
        std::vector<burn::DiscRecord> records;
        for (int o : outcomes)
            records.push_back(disc(burn::Outcome(o)));
        // The lookup happens while exeDir is alive, so the texts cannot come from a language file
        // lying elsewhere.
        const platform::Notification n = platform::burnNotification(records, platform::lookUpNotificationTexts());
        QCOMPARE(n.summary, summary);
        QCOMPARE(n.body, body);
        QCOMPARE(n.problems, problems);
    }

    void theTextsComeFromTheLanguageFile()
    {
        testsupport::ExecutableDir exeDir;
        QFile f(exeDir.filePath(QStringLiteral("de.lng")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is called de.lng here and example.lng in the first test, and the lookup finds
        // both.
        f.write("[Quorvel]\nNotifyDone=Fertig\nNotifyProblems=Fertig, mit Fehlern\nNotifySucceeded=%1 gelungen\n"
                "NotifyFailed=%1 misslungen\nNotifyCancelled=abgebrochen\nNotifyRefused=%1 nicht beschrieben\n");
        f.close();
        // One disc of each kind gives the number 1 in all four parts, and the title comes from
        // NotifyProblems.
        const std::vector<burn::DiscRecord> records = {disc(burn::Outcome::Completed), disc(burn::Outcome::Failed),
                                                       disc(burn::Outcome::Cancelled), disc(burn::Outcome::Refused)};
        const platform::Notification n = platform::burnNotification(records, platform::lookUpNotificationTexts());
        QCOMPARE(n.summary, QStringLiteral("Fertig, mit Fehlern"));
        // A text without "%1" still gets its number.
        QCOMPARE(n.body, QStringLiteral("1 gelungen, 1 misslungen, 1 abgebrochen, 1 nicht beschrieben"));
    }

    // The first row is a null value, which removes the address variable; the other two set it to
    // something that cannot be connected to.
    void withoutABusNothingBreaksAndNothingWaits_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("no address and no user bus") << QByteArray();
        QTest::newRow("a socket that does not exist") << QByteArray("unix:path=/nonexistent/quorvel-test/bus");
        QTest::newRow("an address that makes no sense") << QByteArray("no-such-transport:x=1");
    }
    void withoutABusNothingBreaksAndNothingWaits()
    {
        QFETCH(QByteArray, address);
        // With no address set, a client may still find a bus through the runtime folder or start
        // one through the display. Both ways are closed here, so the test cannot reach the real
        // desktop.
        QTemporaryDir runtime; // holds no "bus"
        EnvironmentVariable bus("DBUS_SESSION_BUS_ADDRESS", address);
        EnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        EnvironmentVariable display("DISPLAY", QByteArray()); // no autolaunch either
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!platform::sendDesktopNotification(
            {QStringLiteral("Burn finished"), QStringLiteral("1 succeeded"), false}));
        // The second send checks that a failed first attempt leaves nothing behind that makes the
        // next one succeed, hang or crash. The time limit below covers both together.
        QVERIFY(!platform::sendDesktopNotification(
            {QStringLiteral("Burn finished"), QStringLiteral("1 succeeded"), false}));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        // Runs the event loop, so that anything the failed sends left queued is handled while the
        // changed environment is still in place.
        QTest::qWait(50);
    }

    void theNotificationReachesTheService()
    {
        PrivateBus bus;
        QString why;
        // A machine without dbus-daemon skips the test, while a daemon that is there but does not
        // start fails it. Both macros return from the test.
        if (!bus.start(&why)) {
            if (why.contains(QLatin1String("not installed")))
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        // The service lives on a connection of its own, in this process.
        FakeNotifications service;
        {
            // The name keeps this connection apart from the one the sender opens. It stays open
            // after the local handle goes out of scope, until disconnectFromBus closes it by name.
            QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("fake-service"));
            QVERIFY2(serviceBus.isConnected(), qPrintable(serviceBus.lastError().message()));
            // The object is exported before the name is claimed, so whoever sees the name also
            // finds the object behind it.
            QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                              QDBusConnection::ExportAllSlots));
            QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        }
        // Declared after the bus, so it is destroyed first: the variable gets its old value back
        // before the daemon ends.
        EnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());

        QElapsedTimer timer;
        timer.start();
        QVERIFY(platform::sendDesktopNotification(
            {QStringLiteral("Burn finished with problems"), QStringLiteral("2 succeeded, 1 failed"), true}));
        // It did not wait for the answer: the service, in this very thread, has not even seen it.
        QVERIFY(service.calls.isEmpty());
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        // This runs the event loop, which finally lets the call reach the slot in this thread.
        QTRY_COMPARE(service.calls.size(), 1);
        // The reference is used only until the next notification arrives, since another append may
        // move the list's elements. The later checks index the list afresh.
        const FakeNotifications::Call& call = service.calls.front();
        QCOMPARE(call.appName, QStringLiteral("Quorvel"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QStringLiteral("quorvel"));
        QCOMPARE(call.summary, QStringLiteral("Burn finished with problems"));
        QCOMPARE(call.body, QStringLiteral("2 succeeded, 1 failed"));
        QVERIFY(call.actions.isEmpty());
        // problems = true gives urgency 2, and false gives 1 further down. A missing hint would
        // read as 0 and fail either check.
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("quorvel"));
        QCOMPARE(call.expireTimeout, -1);

        // The next one goes the same way, with normal urgency.
        QVERIFY(
            platform::sendDesktopNotification({QStringLiteral("Burn finished"), QStringLiteral("3 succeeded"), false}));
        QTRY_COMPARE(service.calls.size(), 2);
        QCOMPARE(service.calls[1].summary, QStringLiteral("Burn finished"));
        QCOMPARE(service.calls[1].body, QStringLiteral("3 succeeded"));
        QCOMPARE(service.calls[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
        // Closes the service's connection while the service object and the daemon still exist.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
    }

    // Here true means only that the message was handed to the bus, not that a service showed it.
    void aBusWithoutTheServiceIsHarmless()
    {
        PrivateBus bus;
        QString why;
        if (!bus.start(&why)) {
            if (why.contains(QLatin1String("not installed")))
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        EnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        QElapsedTimer timer;
        timer.start();
        // Sent; the bus answers that nobody has the name, and the answer is dropped.
        QVERIFY(
            platform::sendDesktopNotification({QStringLiteral("Burn finished"), QStringLiteral("1 succeeded"), false}));
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        // Gives the error reply time to arrive and be handled while the bus is still running.
        QTest::qWait(300);
    }

    void aBusThatWentAwayIsHarmless()
    {
        QString address;
        {
            PrivateBus bus;
            QString why;
            if (!bus.start(&why)) {
                if (why.contains(QLatin1String("not installed")))
                    QSKIP(qPrintable(why));
                QFAIL(qPrintable(why));
            }
            // Copied out because the bus object ends with this block, while the address is needed
            // again afterwards.
            address = bus.address;
            EnvironmentVariable env("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
            QVERIFY(platform::sendDesktopNotification(
                {QStringLiteral("Burn finished"), QStringLiteral("1 succeeded"), false}));
            // Lets the message go out before the block ends and the daemon is stopped.
            QTest::qWait(100);
        }
        // The daemon has ended; the kept connection notices, and a new one cannot be made.
        EnvironmentVariable env("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // Lets the event loop see the closed socket before the next send.
        QTest::qWait(200);
        QElapsedTimer timer;
        timer.start();
        // The result is not checked; the call only has to return within the time limit without
        // crashing.
        platform::sendDesktopNotification({QStringLiteral("Burn finished"), QStringLiteral("1 succeeded"), false});
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(100);
    }
};

// The .moc file included below carries the meta-object code for both Q_OBJECT classes defined
// here, FakeNotifications as well as the test class; without it the program would not link.
QUORVEL_CORE_TEST_MAIN(TestNotification)
#include "test_notification.moc"
