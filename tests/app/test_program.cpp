// The program itself, started as a user starts it: a termination signal ends it cleanly.

#include "TestSupport.h"

#include "settings/BurnSettings.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

namespace {

// True once the process has its own handler for the signal (from /proc/PID/status, SigCgt).
bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1U;
    return false;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void aTerminationSignalClosesTheProgramAndSavesTheSettings_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aTerminationSignalClosesTheProgramAndSavesTheSettings()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QFile drives(dir.filePath(QStringLiteral("drives.ini")));
        QVERIFY(drives.open(QIODevice::WriteOnly));
        drives.write("[Drive0]\nName=Program test recorder\n");
        drives.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORVEL_ENGINE"), QStringLiteral("sim"));
        env.insert(QStringLiteral("QUORVEL_SIM_DRIVES"), drives.fileName());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(QUORVEL_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signal), 20000);
        const QString settingsFile = dir.filePath(QStringLiteral("vantorix.ini"));
        QVERIFY(!QFile::exists(settingsFile));

        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 128 + signal);
        QFile saved(settingsFile);
        QVERIFY2(saved.open(QIODevice::ReadOnly), "the settings were not saved");
        QVERIFY(saved.readAll().contains("[Vantorix - Quorvel]"));
    }
};

QUORVEL_TEST_MAIN(TestProgram)
#include "test_program.moc"
