// SPDX-License-Identifier: GPL-2.0-or-later
// The program itself, started as a user starts it: a termination signal ends it cleanly, also
// when nobody is there to answer a box, and nothing beside it holds its start.

#include "TestSupport.h"

#include "settings/BurnSettings.h"

#include <QDir>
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

// The program started on one simulated recorder, with its own config folder.
struct Run {
    QTemporaryDir dir;
    QProcess program;

    explicit Run(const QString& executable = QStringLiteral(QUORVEL_PROGRAM))
    {
        QFile drives(dir.filePath(QStringLiteral("drives.ini")));
        if (drives.open(QIODevice::WriteOnly))
            drives.write("[Drive0]\nName=Program test recorder\n");
        drives.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUORVEL_ENGINE"), QStringLiteral("sim"));
        env.insert(QStringLiteral("QUORVEL_SIM_DRIVES"), drives.fileName());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(executable, {});
    }
    ~Run()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
    QString settingsFile() const { return dir.filePath(QStringLiteral("vantorix.ini")); }
    // Sends the signal once the program has its handler for it, and waits for the end; a
    // generous guard, the program ends at once.
    bool terminate(int signal)
    {
        if (!program.waitForStarted() || !QTest::qWaitFor([&] { return catches(program.processId(), signal); }, 20000))
            return false;
        return ::kill(static_cast<pid_t>(program.processId()), signal) == 0 && program.waitForFinished(20000);
    }
};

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
        Run run;
        QVERIFY(run.terminate(signal));
        QCOMPARE(run.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.program.exitCode(), 128 + signal);
        QFile saved(run.settingsFile());
        QVERIFY2(saved.open(QIODevice::ReadOnly), "the settings were not saved");
        QVERIFY(saved.readAll().contains("[Vantorix - Quorvel]"));
    }

    void aSignalEndsTheProgramWhenTheSettingsCannotBeSaved()
    {
        // A folder in the settings file's place: the failure goes to standard error, where a box
        // would wait for a click that never comes.
        Run run;
        QVERIFY(QDir(run.dir.path()).mkdir(QStringLiteral("vantorix.ini")));
        QVERIFY2(run.terminate(SIGTERM), "the program did not end");
        QCOMPARE(run.program.exitCode(), 128 + SIGTERM);
        const QString errors = QString::fromLocal8Bit(run.program.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Unable to write to ") + run.settingsFile()), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("not a regular file")), qPrintable(errors));
    }

    void aFifoNamedLikeALanguageFileDoesNotHoldTheStart()
    {
        QTemporaryDir folder;
        const QString copy = folder.filePath(QStringLiteral("quorvel"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_PROGRAM), copy));
        testsupport::FifoGuard fifo(folder.filePath(QStringLiteral("x.lng")));
        QVERIFY(fifo.created());
        Run run(copy);
        QVERIFY2(run.terminate(SIGTERM), "the program did not end");
        QVERIFY2(!fifo.hadToUnblock(), "the start waited on the FIFO");
        QCOMPARE(run.program.exitCode(), 128 + SIGTERM);
        QVERIFY2(QFile::exists(run.settingsFile()), "the window never closed");
    }
};

QUORVEL_TEST_MAIN(TestProgram)
#include "test_program.moc"
