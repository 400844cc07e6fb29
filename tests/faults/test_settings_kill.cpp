// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file survives a crash at any moment of a save: a process that saves in a loop is
// killed (SIGKILL) at random moments, and the file is always the old or the new complete
// content, never a mix, a truncation or nothing.

#include "FaultFixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <csignal>

namespace {

// A file the user has edited: a foreign section, comments, odd spacing, CRLF line ends.
const QByteArray Original = "; my settings\r\n[Other]\r\nKeep=this one\r\n\r\n[Vantorix - Quorvel]\r\n"
                            "Eject = 1\r\n; a note between\r\nTestMode=0\r\nUnknown=stays\r\n";

// What a complete save of either state of the saver makes of it: the values changed in place,
// the missing keys added at the end of the section, every other byte and the line ends kept.
const QByteArray EvenRound = "; my settings\r\n[Other]\r\nKeep=this one\r\n\r\n[Vantorix - Quorvel]\r\n"
                             "Eject = 0\r\n; a note between\r\nTestMode=1\r\nUnknown=stays\r\n"
                             "Finalize=1\r\nBufferProtect=0\r\nVerify=1\r\n";
const QByteArray OddRound = "; my settings\r\n[Other]\r\nKeep=this one\r\n\r\n[Vantorix - Quorvel]\r\n"
                            "Eject = 1\r\n; a note between\r\nTestMode=0\r\nUnknown=stays\r\n"
                            "Finalize=0\r\nBufferProtect=1\r\nVerify=1\r\n";

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestSettingsKill : public QObject {
    Q_OBJECT

private slots:
    void aKilledSaveLeavesTheOldOrTheNewFile()
    {
        const int rounds = faults::envNumber("QUORVEL_KILL_ROUNDS", 25);
        const auto seed = static_cast<quint32>(
            faults::envNumber("QUORVEL_SEED", int(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff)));
        qInfo("QUORVEL_SEED=%u", seed);
        QRandomGenerator random(seed);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix.ini"));
        const QSet<QByteArray> complete = {Original, EvenRound, OddRound};
        QCOMPARE(complete.size(), 3);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(Original);
        }
        QSet<QByteArray> seen;
        for (int round = 0; round < rounds; ++round) {
            QProcess saver;
            saver.start(QStringLiteral(SETTINGS_SAVER), {path});
            QVERIFY2(saver.waitForStarted(5000), qPrintable(saver.errorString()));
            // Kill before the first save now and then, else a random moment of the loop.
            if (random.bounded(4) != 0) {
                QVERIFY(saver.waitForReadyRead(5000));
                QTest::qSleep(random.bounded(30));
            }
            ::kill(static_cast<pid_t>(saver.processId()), SIGKILL);
            QVERIFY(saver.waitForFinished(5000));
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

            const QByteArray now = readAll(path);
            QVERIFY2(complete.contains(now), now.constData());
            seen.insert(now);
        }
        // The kills fell on both states at least once: the test saw real saves.
        if (rounds >= 10)
            QVERIFY(seen.size() >= 2);
    }
};

QUORVEL_TEST_MAIN(TestSettingsKill)
#include "test_settings_kill.moc"
