// SPDX-License-Identifier: GPL-2.0-or-later
// `quorvel burn` and `quorvel list` as a user runs them from a shell: the real program, with no
// display at all, on the simulated engine, on pseudo-recorders written by libburn, and with
// SIGINT in the middle of a write.

#include "CoreTestSupport.h"
#include "LockHolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The program run with a private config and data folder and nothing of a display.
struct Cli {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess program;
    QByteArray out;
    QByteArray err;

    Cli()
    {
        for (const char* name :
             {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QUORVEL_ENGINE", "QUORVEL_STDIO_DRIVES"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        // As a shell starts it: this process may ignore SIGPIPE, and the child would inherit that.
        program.setChildProcessModifier([] { std::signal(SIGPIPE, SIG_DFL); });
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void sim(const QByteArray& drives)
    {
        QFile f(path(QStringLiteral("drives.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(drives);
        env.insert(QStringLiteral("QUORVEL_ENGINE"), QStringLiteral("sim"));
        env.insert(QStringLiteral("QUORVEL_SIM_DRIVES"), f.fileName());
    }
    void pseudo(const QStringList& targets)
    {
        env.insert(QStringLiteral("QUORVEL_STDIO_DRIVES"), targets.join(QLatin1Char(':')));
    }
    // An image of random bytes, a whole number of 2048-byte blocks.
    QString image(qint64 blocks = 64)
    {
        const QString p = path(QStringLiteral("image.iso"));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QByteArray bytes(static_cast<qsizetype>(blocks * 2048), Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        f.write(bytes);
        return p;
    }
    // The test seam of the recorder helper: the write to "disc1" waits before its read-back
    // (holding its target) until verifyMayGo().
    bool holdBeforeVerify()
    {
        env.insert(QStringLiteral("QUORVEL_TEST_VERIFY_GATE"), path(QStringLiteral("gate")));
        return QDir().mkpath(path(QStringLiteral("gate"))) &&
            QFile(path(QStringLiteral("gate/disc1.hold"))).open(QIODevice::WriteOnly);
    }
    bool waitsToVerify() const
    {
        return QTest::qWaitFor([&] { return QFile::exists(path(QStringLiteral("gate/disc1.waiting"))); }, 60000);
    }
    bool verifyMayGo() { return QFile(path(QStringLiteral("gate/disc1.go"))).open(QIODevice::WriteOnly); }
    void start(const QStringList& arguments)
    {
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUORVEL_PROGRAM), arguments);
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;
    // The exit status, or -1 when the program crashed or did not end.
    int run(const QStringList& arguments, int timeoutMs = 120000)
    {
        start(arguments);
        return finish(timeoutMs);
    }
    int finish(int timeoutMs = 120000)
    {
        if (!program.waitForFinished(timeoutMs)) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        out += program.readAllStandardOutput();
        err += program.readAllStandardError();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
    // Every line of the output as a JSON object; fails the test on a line that is none.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> all;
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject()) {
                qWarning("not a JSON object: %s", line.constData());
                return {};
            }
            all << doc.object();
        }
        return all;
    }
    // The last row event of a slot.
    QJsonObject lastRow(const QList<QJsonObject>& events, int slot) const
    {
        QJsonObject last;
        for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("event")) == QStringLiteral("row") &&
                e.value(QStringLiteral("slot")).toInt() == slot)
                last = e;
        return last;
    }
    // A shell line run with the program as "$0" in the temporary folder: bytes that are not
    // UTF-8 reach the program as they are ($'\xff'), which QProcess's text arguments cannot.
    int runShell(const QString& line, int timeoutMs = 120000)
    {
        program.setProcessEnvironment(env);
        program.start(QStringLiteral("bash"),
                      {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && ") + line, QStringLiteral(QUORVEL_PROGRAM),
                       dir.path()});
        return finish(timeoutMs);
    }
    QByteArray burnLog() const
    {
        QFile f(path(QStringLiteral("data/quorvel/burns.jsonl")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray FastDrive = "MediaType=3\nWriteSeconds=0.2\nVerifySeconds=0.1\n";
const QByteArray NothingStarted = "{\"event\":\"end\",\"exit_status\":2,\"done\":0,\"failed\":0}\n";

// The last event of this kind.
QJsonObject lastEvent(const QList<QJsonObject>& events, const QString& kind)
{
    QJsonObject last;
    for (const QJsonObject& e : events)
        if (e.value(QStringLiteral("event")).toString() == kind)
            last = e;
    return last;
}

} // namespace

class TestCliProgram : public QObject {
    Q_OBJECT

private slots:
    // A target that another program holds (with flock(2), as another Quorvel does) reads as in use
    // and is not touched; once the holder is killed, the next burn writes it.
    void aTargetAnotherProgramHoldsIsNotWritten()
    {
        Cli cli;
        const QString image = cli.image();
        const QString target = cli.path(QStringLiteral("disc"));
        QVERIFY(QFile(target).open(QIODevice::WriteOnly)); // an existing empty file
        cli.pseudo({target});
        testsupport::LockHolder holder(target);
        QVERIFY(holder.holding());
        QCOMPARE(cli.run({QStringLiteral("burn"), image}), 1);
        QVERIFY2(cli.out.contains("The drive is not ready: it is in use by another program."), cli.out.constData());
        QCOMPARE(QFileInfo(target).size(), 0);

        holder.kill();
        cli.out.clear();
        QVERIFY2(cli.run({QStringLiteral("burn"), image}) == 0, cli.out.constData());
        QCOMPARE(readAll(target), readAll(image));
    }

    // A Quorvel killed while its helper holds the target (here: before the read-back) frees it: the
    // helper sees its program gone and ends, the kernel drops the lock, and the next run finds the
    // target's content (the part of the image written), not a target in use.
    void aKilledWriterFreesItsTarget()
    {
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc1"));
        cli.pseudo({target});
        QVERIFY(cli.holdBeforeVerify());
        const QString image = cli.image();
        cli.start({QStringLiteral("burn"), image, QStringLiteral("--verify")});
        QVERIFY(cli.waitsToVerify());
        cli.program.kill();
        QVERIFY(cli.program.waitForFinished());
        cli.env.remove(QStringLiteral("QUORVEL_TEST_VERIFY_GATE"));
        // Measured in time, not in tries: each try is a whole run.
        const QDeadlineTimer deadline(10000);
        bool freed = false;
        while (!freed && !deadline.hasExpired()) {
            cli.out.clear();
            freed = cli.run({QStringLiteral("burn"), image}) == 1 && !cli.out.contains("in use by another program");
            if (!freed)
                QTest::qWait(200);
        }
        QVERIFY2(freed, cli.out.constData());
        QVERIFY2(cli.out.contains("The disc is not empty."), cli.out.constData());
    }

    // Every record of a copies run names the bytes its disc got: an image renamed over after the
    // first copy stops the run (no copy of the other file, no record of it under the first
    // digest); an image changed in place during a write fails that copy, whatever its verify read.
    void theImageIsPinnedForTheWholeRun()
    {
        Cli cli;
        // The next disc goes in a second after the one before: the swap below comes first.
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nMediaType=0\nWriteSeconds=0.1\nVerifySeconds=0.05\n"
                "DiscInterval=1\nDiscsAfterEject=1\nDiscs=blank*3\n");
        const QString image = cli.image();
        const QByteArray original = readAll(image);
        const QString other = cli.path(QStringLiteral("other.iso"));
        {
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(original.size(), 'x'));
        }
        cli.start({QStringLiteral("burn"), image, QStringLiteral("--copies"), QStringLiteral("3")});
        QVERIFY(QTest::qWaitFor([&] { return cli.burnLog().count('\n') >= 1; }, 60000));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(image).constData()) == 0);
        QCOMPARE(cli.finish(), 1);
        QVERIFY2(cli.out.contains("The image file was changed, moved or replaced since the burn started."),
                 cli.out.constData());
        const QList<QByteArray> lines = cli.burnLog().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("completed"));
        QCOMPARE(first.value(QStringLiteral("image_sha256")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(first.value(QStringLiteral("image_path")).toString(), image);

        // On pseudo-recorders, written by libburn: the image changes in place before the read-back.
        Cli real;
        const QString target = real.path(QStringLiteral("disc1"));
        real.pseudo({target});
        QVERIFY(real.holdBeforeVerify());
        const QString img = real.image();
        real.start({QStringLiteral("burn"), img, QStringLiteral("--verify")});
        QVERIFY(real.waitsToVerify());
        {
            QFile f(img);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(4096));
            f.write("changed");
        }
        QVERIFY(real.verifyMayGo());
        QCOMPARE(real.finish(), 1);
        QVERIFY2(real.out.contains("The image file was changed, moved or replaced during the write: this copy "
                                   "cannot be trusted."),
                 real.out.constData());
        const QJsonObject record = QJsonDocument::fromJson(real.burnLog().trimmed()).object();
        QCOMPARE(record.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
        QVERIFY(record.value(QStringLiteral("verify")).toString() != QStringLiteral("passed"));
    }

    // A copies run killed (SIGKILL) after its first copy keeps that copy's record; the copy in
    // flight is recorded as interrupted by the next run.
    void aKilledRunKeepsEveryRecord()
    {
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nMediaType=0\nWriteSeconds=2\nVerifySeconds=0.05\n"
                "DiscInterval=0.05\nDiscsAfterEject=1\nDiscs=blank*3\n");
        const QString image = cli.image();
        const QString report = cli.path(QStringLiteral("report.csv"));
        cli.start({QStringLiteral("burn"), image, QStringLiteral("--copies"), QStringLiteral("3"),
                   QStringLiteral("--report"), report});
        const QString marks = cli.path(QStringLiteral("data/quorvel/unfinished"));
        QVERIFY(QTest::qWaitFor([&] { return cli.burnLog().count('\n') == 1; }, 60000));
        // The second copy is well into its write (two seconds long).
        QTest::qWait(500);
        QCOMPARE(QDir(marks).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);
        cli.program.kill();
        QVERIFY(cli.program.waitForFinished());
        QList<QByteArray> lines = cli.burnLog().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("completed"));
        // The report too was written when the first copy ended.
        QVERIFY2(readAll(report).contains(",completed,"), readAll(report).constData());

        // The next run (here one that finds nothing to write) records the write that was cut off.
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nMediaType=0\n");
        QCOMPARE(cli.run({QStringLiteral("burn"), image}), 1);
        lines = cli.burnLog().trimmed().split('\n');
        QVERIFY2(lines.size() >= 2, cli.burnLog().constData());
        const QJsonObject cut = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(cut.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
        QCOMPARE(cut.value(QStringLiteral("drive_name")).toString(), QStringLiteral("SIM A (/dev/sr0)"));
        QVERIFY(QDir(marks).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
    }

    // Two programs started together on one empty file: exactly one writes it, and its copy verifies.
    void twoProgramsNeverWriteOneTargetTogether()
    {
        Cli first;
        Cli second;
        const QString target = first.path(QStringLiteral("disc"));
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        const QString images[2] = {first.image(8192), second.image(8192)};
        Cli* runs[2] = {&first, &second};
        for (Cli* cli : runs) {
            cli->pseudo({target});
            cli->start({QStringLiteral("burn"), cli == &first ? images[0] : images[1], QStringLiteral("--verify")});
        }
        const int statuses[2] = {first.finish(), second.finish()};
        QVERIFY2((statuses[0] == 0) != (statuses[1] == 0),
                 qPrintable(QStringLiteral("exit statuses %1 and %2").arg(statuses[0]).arg(statuses[1])));
        const int winner = statuses[0] == 0 ? 0 : 1;
        QCOMPARE(statuses[1 - winner], 1);
        QCOMPARE(readAll(target), readAll(images[winner]));
        // The other found the target held, or, if the first had already ended, holding its data (a
        // test image has no signature libblkid knows, so that reads as plain "not empty").
        const QByteArray& lost = runs[1 - winner]->out;
        QVERIFY2(lost.contains("in use by another program") || lost.contains("The disc is not empty."),
                 lost.constData());
    }

    // --report never replaces the image (refused before anything is written) nor a target (the
    // burn is done, the report is not written over it: exit status 1).
    void theReportNeverReplacesAnInput()
    {
        Cli cli;
        const QString image = cli.image();
        const QByteArray bytes = readAll(image);
        const QString target = cli.path(QStringLiteral("disc"));
        cli.pseudo({target});
        const QString link = cli.path(QStringLiteral("report-link.csv"));
        QVERIFY(QFile::link(image, link));
        for (const QString& report : {image, link}) {
            QCOMPARE(cli.run({QStringLiteral("burn"), image, QStringLiteral("--report"), report}), 2);
            QVERIFY2(cli.err.contains("the report would replace"), cli.err.constData());
            QCOMPARE(readAll(image), bytes);
            QVERIFY(!QFile::exists(target));
        }
        cli.err.clear();
        QCOMPARE(cli.run({QStringLiteral("burn"), image, QStringLiteral("--report"), target}), 1);
        // Said once, though the report is written at the disc's end and at the burn's.
        QVERIFY2(cli.err.count("which this burn uses") == 1, cli.err.constData());
        QCOMPARE(readAll(target), bytes);
    }

    // A crafted target name reaches the terminal escaped, the record as it is.
    void aCraftedNameCannotActOnTheTerminal()
    {
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc\x1b]0;FAKE\x07\x1b[2J"));
        cli.pseudo({target});
        QCOMPARE(cli.run({QStringLiteral("burn"), cli.image()}), 0);
        QVERIFY2(!cli.out.contains('\x1b') && !cli.out.contains('\x07'), cli.out.constData());
        QVERIFY2(cli.out.contains("disc\\e]0;FAKE\\x07\\e[2J"), cli.out.constData());
        QCOMPARE(cli.run({QStringLiteral("list")}), 0);
        QVERIFY2(!cli.out.contains('\x1b') && cli.out.contains("disc\\e]0;FAKE"), cli.out.constData());
        QVERIFY(QFile::exists(target));
    }

    // A copy is reported good only if the path still names the file that was written and read
    // back: one deleted, moved or replaced before its verify fails; one given a second name is kept.
    void aCopyThatIsGoneIsNotReportedGood_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::newRow("deleted") << QStringLiteral("deleted") << 1;
        QTest::newRow("moved") << QStringLiteral("moved") << 1;
        QTest::newRow("replaced") << QStringLiteral("replaced") << 1;
        QTest::newRow("hard-linked") << QStringLiteral("hard-linked") << 0;
    }

    void aCopyThatIsGoneIsNotReportedGood()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc1"));
        const QString elsewhere = cli.path(QStringLiteral("elsewhere"));
        cli.pseudo({target});
        QVERIFY(cli.holdBeforeVerify());
        const QString image = cli.image();
        cli.start({QStringLiteral("burn"), image, QStringLiteral("--json"), QStringLiteral("--verify")});
        QVERIFY(cli.waitsToVerify());
        if (change == QLatin1String("deleted"))
            QVERIFY(QFile::remove(target));
        else if (change == QLatin1String("moved"))
            QVERIFY(QFile::rename(target, elsewhere));
        else if (change == QLatin1String("replaced"))
            QVERIFY(QFile::copy(image, elsewhere) &&
                    ::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(target).constData()) == 0);
        else
            QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(elsewhere).constData()), 0);
        QVERIFY(cli.verifyMayGo());
        QCOMPARE(cli.finish(), status);
        const QJsonObject row = cli.lastRow(cli.events(), 1);
        const QString text = row.value(QStringLiteral("status")).toString();
        if (status == 0) {
            QCOMPARE(row.value(QStringLiteral("outcome")).toString(), QStringLiteral("completed"));
            return;
        }
        QCOMPARE(row.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
        QVERIFY2(text.contains(QStringLiteral("the copy is gone")), qPrintable(text));
        QVERIFY(!cli.burnLog().contains("\"verify\":\"passed\""));
    }

    // Without a display the window cannot open: a plain message and status 1, not Qt's abort.
    void noDisplayIsSaidPlainly()
    {
        Cli cli;
        QCOMPARE(cli.run({}), 1);
        QVERIFY2(cli.err.contains("quorvel: there is no display"), cli.err.constData());
    }

    void helpAndVersion()
    {
        Cli help;
        QCOMPARE(help.run({QStringLiteral("--help")}), 0);
        QVERIFY(help.out.startsWith("Usage: quorvel burn IMAGE"));
        QVERIFY(help.out.contains("--copies N"));
        QVERIFY(help.err.isEmpty());
        Cli version;
        QCOMPARE(version.run({QStringLiteral("--version")}), 0);
        QCOMPARE(version.out, QByteArray("quorvel 5.1\n"));
    }

    // Bad usage, and no recorder to write to: status 2, the reason in one line on standard
    // error, nothing on standard output.
    void usageErrors_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QByteArray>("drives");
        QTest::addColumn<QString>("reason");
        const QByteArray one = "[Drive0]\nName=SIM A (/dev/sr0)\n" + FastDrive;
        QTest::newRow("unknown command") << "frobnicate" << one << "unknown command frobnicate";
        QTest::newRow("unknown option") << "burn IMG --fast" << one << "unknown option --fast";
        QTest::newRow("no image") << "burn" << one << "no image file given";
        QTest::newRow("report under a file")
            << "burn IMG --report IMG/report.csv" << one << "the folder of the report does not exist";
        QTest::newRow("image missing") << "burn NONE" << one << "The image file is not found.";
        QTest::newRow("bad copies") << "burn IMG --copies 0" << one << "--copies needs a whole number";
        QTest::newRow("verify twice") << "burn IMG --verify --no-verify" << one << "exclude each other";
        QTest::newRow("unknown recorder") << "burn IMG --recorders /dev/sr7" << one << "no recorder is named /dev/sr7";
        QTest::newRow("no recorder") << "burn IMG" << QByteArray("[Drive0]\nCanWritePrimary=0\n")
                                     << "Unable to detect recorder.";
        QTest::newRow("list, no recorder")
            << "list" << QByteArray("[Drive0]\nCanWritePrimary=0\n") << "Unable to detect recorder.";
        QTest::newRow("test writes as copies")
            << "burn IMG --copies 2 --test-write" << one << "a test write makes no copy";
    }
    void usageErrors()
    {
        QFETCH(QString, arguments);
        QFETCH(QByteArray, drives);
        QFETCH(QString, reason);
        Cli cli;
        cli.sim(drives);
        const QString image = cli.image(4);
        QStringList args = arguments.split(QLatin1Char(' '));
        args.replaceInStrings(QStringLiteral("IMG"), image);
        args.replaceInStrings(QStringLiteral("NONE"), cli.path(QStringLiteral("none.iso")));
        QCOMPARE(cli.run(args), 2);
        const QString errors = QString::fromUtf8(cli.err);
        QVERIFY2(errors.startsWith(QStringLiteral("quorvel: ")) && errors.contains(reason), qPrintable(errors));
        QVERIFY2(cli.out.isEmpty(), cli.out.constData());
        QVERIFY(cli.burnLog().isEmpty());
        if (args.constFirst() != QLatin1String("burn"))
            return;
        // With --json the output still ends with its end event, and it is the only one.
        cli.err.clear();
        QCOMPARE(cli.run(args << QStringLiteral("--json")), 2);
        QVERIFY2(QString::fromUtf8(cli.err).contains(reason), cli.err.constData());
        QCOMPARE(cli.out, NothingStarted);
    }

    // A copies run of test writes is refused before any recorder is touched, whether the test
    // write is asked for on the command line or set in the settings file.
    void testWritesAreNeverCopies_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("--test-write") << "--test-write" << QByteArray("[Vantorix - Quorvel]\nTestMode=0\n");
        QTest::newRow("the settings file") << "" << QByteArray("[Vantorix - Quorvel]\nTestMode=1\n");
    }
    void testWritesAreNeverCopies()
    {
        QFETCH(QString, flag);
        QFETCH(QByteArray, settings);
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc"));
        cli.pseudo({target});
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("config"))));
        QFile file(cli.path(QStringLiteral("config/vantorix.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size());
        file.close();
        QStringList args{QStringLiteral("burn"), cli.image(), QStringLiteral("--copies"), QStringLiteral("2")};
        if (!flag.isEmpty())
            args << flag;
        QCOMPARE(cli.run(args), 2);
        QVERIFY2(cli.err.startsWith("quorvel: a test write makes no copy"), cli.err.constData());
        // A test write would have created the missing file.
        QVERIFY(!QFile::exists(target));
        QVERIFY(cli.burnLog().isEmpty());
    }

    // A path whose bytes are not UTF-8 is refused, named with those bytes escaped; the file its
    // text would name (with U+FFFD) is neither read nor written, and no recorder is touched.
    void pathsThatAreNotUtf8AreRefused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("image") << R"(exec "$0" burn $'i\xff.iso')" << QByteArray("i\\xff.iso");
        QTest::newRow("report") << R"(exec "$0" burn image.iso --report $'r\xff.csv')" << QByteArray("r\\xff.csv");
        QTest::newRow("recorder") << R"(exec "$0" burn image.iso --recorders $'\xff\x1b[2J')"
                                  << QByteArray("\\xff\\e[2J");
        QTest::newRow("pseudo-recorder") << R"(QUORVEL_STDIO_DRIVES=$'d\xff1' exec "$0" burn image.iso)"
                                         << QByteArray("QUORVEL_STDIO_DRIVES: ");
        QTest::newRow("pseudo-recorder, list")
            << R"(QUORVEL_STDIO_DRIVES=$'d\xff1' exec "$0" list)" << QByteArray("d\\xff1");
    }
    void pathsThatAreNotUtf8AreRefused()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, shown);
        Cli cli;
        const QString image = cli.image();
        const QByteArray bytes = readAll(image);
        // The files that the bytes read as text would name, there to be taken by mistake.
        for (const char* name : {"i\uFFFD.iso", "r\uFFFD.csv"})
            QVERIFY(QFile::copy(image, cli.path(QString::fromUtf8(name))));
        const QString target = cli.path(QStringLiteral("disc"));
        cli.pseudo({target});
        QCOMPARE(cli.runShell(line), 2);
        QVERIFY2(cli.err.startsWith("quorvel: ") && cli.err.contains("the path is not valid UTF-8") &&
                     cli.err.contains(shown),
                 cli.err.constData());
        QVERIFY(!cli.err.contains('\x1b'));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(cli.path(QStringLiteral("d\uFFFD1"))));
        QCOMPARE(readAll(cli.path(QStringLiteral("r\uFFFD.csv"))), bytes);
        QVERIFY(cli.burnLog().isEmpty());
    }

    void listsTheRecordersAndTheirDiscs()
    {
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nMediaType=3\n[Drive1]\nName=SIM B (/dev/sr1)\nMediaType=0\n"
                "[Drive2]\nName=SIM C (/dev/sr2)\nMediaType=6\nTrack1=written\n");
        QCOMPARE(cli.run({QStringLiteral("list")}), 0);
        QCOMPARE(cli.out,
                 QByteArray("/dev/sr0\tSIM A (/dev/sr0)\tEmpty DVD-R\n"
                            "/dev/sr1\tSIM B (/dev/sr1)\tNo disc\n"
                            "/dev/sr2\tSIM C (/dev/sr2)\tDVD+R\n"));
    }

    // One burn on the discs as they are: the status says whether every disc was written, and
    // the JSON's end event says the same; every disc is in the record of burns and the report.
    void exitStatusOfABurn_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("recorders");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("failed");
        QTest::newRow("all written") << QByteArray(FastDrive) << "all" << 0 << 2 << 0;
        QTest::newRow("one fails") << QByteArray(FastDrive + "Outcome=fail\nError=Laser on fire\n") << "all" << 1 << 1
                                   << 1;
        QTest::newRow("one not blank") << QByteArray("Track1=written\n") << "all" << 1 << 1 << 1;
        QTest::newRow("the failing one left out")
            << QByteArray(FastDrive + "Outcome=fail\n") << "/dev/sr0" << 0 << 1 << 0;
    }
    void exitStatusOfABurn()
    {
        QFETCH(QByteArray, second);
        QFETCH(QString, recorders);
        QFETCH(int, status);
        QFETCH(int, done);
        QFETCH(int, failed);
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\n" + FastDrive + "[Drive1]\nName=SIM B (/dev/sr1)\n" + second);
        const QString report = cli.path(QStringLiteral("report.csv"));
        QCOMPARE(cli.run({QStringLiteral("burn"), cli.image(), QStringLiteral("--json"), QStringLiteral("--recorders"),
                          recorders, QStringLiteral("--report"), report}),
                 status);
        const QList<QJsonObject> events = cli.events();
        QVERIFY(!events.isEmpty());
        const QJsonObject end = events.constLast();
        QCOMPARE(end.value(QStringLiteral("event")).toString(), QStringLiteral("end"));
        QCOMPARE(end.value(QStringLiteral("exit_status")).toInt(), status);
        QCOMPARE(end.value(QStringLiteral("done")).toInt(), done);
        QCOMPARE(end.value(QStringLiteral("failed")).toInt(), failed);
        const QJsonObject first = cli.lastRow(events, 1);
        QCOMPARE(first.value(QStringLiteral("phase")).toString(), QStringLiteral("ended"));
        QCOMPARE(first.value(QStringLiteral("status")).toString(),
                 QStringLiteral("Burn process completed successfully."));
        QCOMPARE(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("completed"));
        if (status == 1 && second.contains("fail"))
            QCOMPARE(cli.lastRow(events, 2).value(QStringLiteral("status")).toString(),
                     QStringLiteral("Laser on fire"));
        QCOMPARE(cli.burnLog().count('\n'), done + failed);
        // A header and a line per disc, CR LF each.
        QCOMPARE(readAll(report).count("\r\n"), 1 + done + failed);
    }

    // What a burn leaves undone makes its status 1, whatever else it wrote: a failed copy, a report
    // that cannot be written (where root's rights do not help), a recorder beyond the eighth (never
    // written). The plain summary, the JSON counts and the end event give the same numbers.
    void whatIsLeftUndoneMakesTheStatusOne_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("a failed copy") << "failed copy" << true << 2 << 1 << QByteArray();
        QTest::newRow("a failed copy, plain")
            << "failed copy" << false << 2 << 1 << QByteArray("2 copies done, 1 failed, 0 to go\n");
        QTest::newRow("a report that is a folder") << "report" << true << 1 << 0 << QByteArray();
        QTest::newRow("a report that is a folder, plain")
            << "report" << false << 1 << 0 << QByteArray("1 of 1 done, 0 failed\n");
        QTest::newRow("a ninth recorder") << "nine" << true << 8 << 1 << QByteArray();
        QTest::newRow("a ninth recorder, plain") << "nine" << false << 8 << 1 << QByteArray("9 of 9 done, 1 failed\n");
        QTest::newRow("a ninth recorder, copies") << "nine copies" << true << 8 << 1 << QByteArray();
        QTest::newRow("a ninth recorder, copies, plain")
            << "nine copies" << false << 8 << 1 << QByteArray("8 copies done, 1 failed, 0 to go\n");
    }
    void whatIsLeftUndoneMakesTheStatusOne()
    {
        QFETCH(QString, kind);
        QFETCH(bool, json);
        QFETCH(int, done);
        QFETCH(int, failed);
        QFETCH(QByteArray, summary);
        Cli cli;
        QStringList args{QStringLiteral("burn"), cli.image()};
        QStringList targets;
        QString report;
        if (kind == QLatin1String("failed copy")) {
            cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nMediaType=0\nWriteSeconds=0.1\nVerifySeconds=0.05\n"
                    "DiscInterval=0.05\nDiscsAfterEject=1\nDiscs=blank-fail, blank*2\n");
            args << QStringLiteral("--copies") << QStringLiteral("2");
        } else if (kind == QLatin1String("report")) {
            // A folder where the report belongs: its folder exists, so the burn starts.
            cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\n" + FastDrive);
            report = cli.path(QStringLiteral("report.csv"));
            QVERIFY(QDir().mkpath(report));
            args << QStringLiteral("--report") << report;
        } else {
            for (int i = 1; i <= 9; ++i)
                targets << cli.path(QStringLiteral("disc%1").arg(i));
            cli.pseudo(targets);
            if (kind.endsWith(QLatin1String("copies")))
                args << QStringLiteral("--copies") << QStringLiteral("8");
        }
        if (json)
            args << QStringLiteral("--json");
        QCOMPARE(cli.run(args), 1);
        QCOMPARE(cli.burnLog().count("\"outcome\":\"completed\""), done);
        if (!report.isEmpty())
            QVERIFY2(cli.err.startsWith("quorvel: Unable to write to " + QFile::encodeName(report)),
                     cli.err.constData());
        if (!targets.isEmpty()) {
            QVERIFY2(cli.err.contains("Not written: at most eight recorders are written at once."),
                     cli.err.constData());
            QVERIFY(!QFile::exists(targets.constLast()));
            for (int i = 0; i < 8; ++i)
                QCOMPARE(readAll(targets.at(i)), readAll(cli.path(QStringLiteral("image.iso"))));
        }
        if (!json) {
            QVERIFY2(cli.out.endsWith(summary), cli.out.constData());
            return;
        }
        const QList<QJsonObject> events = cli.events();
        QVERIFY(!events.isEmpty());
        const QJsonObject end = events.constLast();
        QCOMPARE(end.value(QStringLiteral("event")).toString(), QStringLiteral("end"));
        QCOMPARE(end.value(QStringLiteral("exit_status")).toInt(), 1);
        QCOMPARE(end.value(QStringLiteral("done")).toInt(), done);
        QCOMPARE(end.value(QStringLiteral("failed")).toInt(), failed);
        if (!kind.contains(QLatin1String("cop")))
            return;
        const QJsonObject counts = lastEvent(events, QStringLiteral("counts"));
        QCOMPARE(counts.value(QStringLiteral("done")).toInt(), done);
        QCOMPARE(counts.value(QStringLiteral("failed")).toInt(), failed);
        QCOMPARE(counts.value(QStringLiteral("to_go")).toInt(), 0);
    }

    // A tray that would not open after the write is on the row; standard error says more only
    // when the burn's log category is switched on.
    void aCaughtTrayFailureIsLoggedOnlyWhenAskedFor_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("logged");
        QTest::newRow("default") << QString() << false;
        QTest::newRow("quorvel.burn.debug") << QStringLiteral("quorvel.burn.debug=true") << true;
    }
    void aCaughtTrayFailureIsLoggedOnlyWhenAskedFor()
    {
        QFETCH(QString, rules);
        QFETCH(bool, logged);
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\n" + FastDrive + "Throw=OpenTray\n");
        cli.env.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (!rules.isEmpty())
            cli.env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        QCOMPARE(cli.run({QStringLiteral("burn"), cli.image(), QStringLiteral("--json")}), 0);
        QVERIFY2(cli.lastRow(cli.events(), 1)
                     .value(QStringLiteral("status"))
                     .toString()
                     .contains(QStringLiteral("OpenTray")),
                 cli.out.constData());
        QCOMPARE(cli.err.contains("quorvel.burn: the tray did not open:"), logged);
        if (!logged)
            QVERIFY2(!cli.err.contains("quorvel."), cli.err.constData());
    }

    // The settings file gives the defaults, a flag overrides them for this run only.
    void theFlagsOverrideTheSettingsFileForThisRunOnly()
    {
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\n" + FastDrive);
        QVERIFY(QDir().mkpath(cli.path(QStringLiteral("config"))));
        const QString settings = cli.path(QStringLiteral("config/vantorix.ini"));
        const QByteArray file = "[Vantorix - Quorvel]\nEject=1\nFinalize=1\nBufferProtect=1\nTestMode=0\nVerify=0\n";
        QFile f(settings);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        QCOMPARE(cli.run({QStringLiteral("burn"), cli.image(), QStringLiteral("--test-write"),
                          QStringLiteral("--no-eject")}),
                 0);
        const QJsonObject record = QJsonDocument::fromJson(cli.burnLog().trimmed()).object();
        QCOMPARE(record.value(QStringLiteral("test_mode")).toBool(), true);
        QCOMPARE(record.value(QStringLiteral("eject")).toBool(), false);
        QCOMPARE(record.value(QStringLiteral("verify_requested")).toBool(), false);
        QCOMPARE(record.value(QStringLiteral("finalize")).toBool(), true);
        QCOMPARE(readAll(settings), file);
        // Not a terminal: plain lines, the test write's own words, and the totals at the end.
        QVERIFY2(cli.out.contains("[1] SIM A (/dev/sr0)  Test writing to disc... "), cli.out.constData());
        QVERIFY2(cli.out.endsWith("1 of 1 done, 0 failed\n"), cli.out.constData());
        QVERIFY(!cli.out.contains('\x1b'));
    }

    // On a terminal the rows are redrawn in place (script(1) gives the program one).
    void aTerminalGetsItsRowsRedrawnInPlace()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) is not installed");
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\n" + FastDrive + "[Drive1]\nName=SIM B (/dev/sr1)\n" + FastDrive);
        cli.env.insert(QStringLiteral("QUORVEL_IMAGE"), cli.image());
        cli.program.setProcessEnvironment(cli.env);
        cli.program.start(QStringLiteral("script"),
                          {QStringLiteral("-qec"), QStringLiteral(QUORVEL_PROGRAM " burn \"$QUORVEL_IMAGE\""),
                           QStringLiteral("/dev/null")});
        QCOMPARE(cli.finish(), 0);
        // Up two lines, then each line cleared and written again.
        QVERIFY2(cli.out.contains("\x1b[2A\r\x1b[2K[1] SIM A (/dev/sr0)  "), cli.out.constData());
        QVERIFY(cli.out.contains("\x1b[2K[2] SIM B (/dev/sr1)  Burn process completed successfully."));
        QVERIFY2(cli.out.endsWith("2 of 2 done, 0 failed\r\n"), cli.out.right(60).constData());
    }

    // Copies: each blank disc put in is written and ejected; the written disc put in by mistake
    // comes out untouched; the run ends at the count.
    void copiesOnScheduledDiscs()
    {
        Cli cli;
        // Each disc stays in until ejected: the written one is checked, not swapped unseen.
        const QByteArray drive =
            "MediaType=0\nWriteSeconds=0.1\nVerifySeconds=0.05\nDiscInterval=0.05\nDiscsAfterEject=1\n";
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\n" + drive + "Discs=blank*3\n[Drive1]\nName=SIM B (/dev/sr1)\n" +
                drive + "Discs=written, blank*3\n");
        QCOMPARE(cli.run({QStringLiteral("burn"), cli.image(), QStringLiteral("--copies"), QStringLiteral("5"),
                          QStringLiteral("--json")}),
                 0);
        const QList<QJsonObject> events = cli.events();
        QVERIFY(!events.isEmpty());
        QJsonObject counts;
        for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("event")) == QStringLiteral("counts"))
                counts = e;
        QCOMPARE(counts.value(QStringLiteral("done")).toInt(), 5);
        QCOMPARE(counts.value(QStringLiteral("ejected")).toInt(), 1);
        QCOMPARE(counts.value(QStringLiteral("to_go")).toInt(), 0);
        const QJsonObject end = events.constLast();
        QCOMPARE(end.value(QStringLiteral("exit_status")).toInt(), 0);
        QCOMPARE(end.value(QStringLiteral("done")).toInt(), 5);
        // Five copies and the disc that came out untouched, each as its own check found it.
        const QList<QByteArray> lines = cli.burnLog().trimmed().split('\n');
        QCOMPARE(lines.size(), 6);
        int written = 0;
        for (const QByteArray& line : lines) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            const QString type = r.value(QStringLiteral("disc_type")).toString();
            QVERIFY2(!r.value(QStringLiteral("ended")).isNull(), line.constData());
            if (r.value(QStringLiteral("outcome")).toString() == QStringLiteral("completed")) {
                ++written;
                QVERIFY2(type.startsWith(QStringLiteral("Empty ")), line.constData());
                QVERIFY2(r.value(QStringLiteral("capacity_bytes")).toInteger() > 0, line.constData());
            } else {
                QCOMPARE(r.value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
                QCOMPARE(r.value(QStringLiteral("outcome_text")).toString(),
                         QStringLiteral("The disc is not empty. The disc was ejected untouched."));
                QVERIFY2(!type.startsWith(QStringLiteral("Empty ")) && type != QStringLiteral("No disc"),
                         line.constData());
            }
        }
        QCOMPARE(written, 5);
    }

    // The run checks the disc it has just written again (a pseudo-recorder's file stays in): that
    // check is no disc of the run, and its "The disc is not empty." is never shown. The next disc
    // (the file moved away) is the second copy.
    void aFinishedCopyIsNotRefusedAgain()
    {
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc"));
        cli.pseudo({target});
        cli.program.setReadChannel(QProcess::StandardOutput);
        cli.start({QStringLiteral("burn"), cli.image(), QStringLiteral("--copies"), QStringLiteral("2"),
                   QStringLiteral("--json")});
        // The first copy, then its check once more: a look at the disc, and the wait again.
        const QRegularExpression checkedAgain(
            QStringLiteral(R"("done":1,[\s\S]*"phase":"checking"[\s\S]*"phase":"waiting")"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         cli.out += cli.program.readAllStandardOutput();
                         return checkedAgain.match(QString::fromUtf8(cli.out)).hasMatch();
                     },
                     60000),
                 cli.out.constData());
        QVERIFY(QFile::rename(target, cli.path(QStringLiteral("copy1"))));
        QCOMPARE(cli.finish(), 0);
        const QList<QJsonObject> events = cli.events();
        QVERIFY(!events.isEmpty());
        for (const QJsonObject& e : events)
            QVERIFY2(e.value(QStringLiteral("outcome")).toString() != QStringLiteral("refused"),
                     QJsonDocument(e).toJson().constData());
        QCOMPARE(lastEvent(events, QStringLiteral("end")).value(QStringLiteral("done")).toInt(), 2);
        QCOMPARE(readAll(target), readAll(cli.path(QStringLiteral("copy1"))));
    }

    // A copy taken away at once, before the run's next look at the pseudo-recorder: its file was
    // made and is gone again between two looks, and the empty place is the next blank disc.
    void aCopyTakenAwayAtOnceIsFollowedByTheNext()
    {
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc"));
        cli.pseudo({target});
        cli.start({QStringLiteral("burn"), cli.image(), QStringLiteral("--copies"), QStringLiteral("2")});
        QVERIFY(QTest::qWaitFor([&] { return cli.burnLog().count('\n') >= 1; }, 60000));
        QVERIFY(QFile::rename(target, cli.path(QStringLiteral("copy1"))));
        QCOMPARE(cli.finish(30000), 0);
        QCOMPARE(cli.burnLog().count("\"outcome\":\"completed\""), 2);
        QCOMPARE(readAll(target), readAll(cli.path(QStringLiteral("copy1"))));
    }

    // Recorders beyond the eighth count as failed in the counts lines as in the end line: the
    // last of each say the same.
    void theLastCountsAgreeWithTheEnd()
    {
        Cli cli;
        QByteArray drives;
        for (int i = 0; i < 9; ++i)
            drives += "[Drive" + QByteArray::number(i) + "]\nName=SIM " + QByteArray::number(i) + " (/dev/sr" +
                QByteArray::number(i) + ")\nMediaType=0\nWriteSeconds=0.1\nDiscs=blank\n";
        cli.sim(drives);
        QCOMPARE(cli.run({QStringLiteral("burn"), cli.image(), QStringLiteral("--copies"), QStringLiteral("8"),
                          QStringLiteral("--json")}),
                 1);
        QVERIFY2(cli.err.contains("SIM 8 (/dev/sr8): Not written"), cli.err.constData());
        const QList<QJsonObject> events = cli.events();
        QVERIFY(!events.isEmpty());
        const QJsonObject counts = lastEvent(events, QStringLiteral("counts"));
        const QJsonObject end = events.constLast();
        QCOMPARE(end.value(QStringLiteral("event")).toString(), QStringLiteral("end"));
        QCOMPARE(counts.value(QStringLiteral("done")).toInt(), 8);
        QCOMPARE(end.value(QStringLiteral("done")).toInt(), 8);
        QCOMPARE(counts.value(QStringLiteral("failed")).toInt(), 1);
        QCOMPARE(end.value(QStringLiteral("failed")).toInt(), 1);
    }

    // One file named twice is one recorder, whichever way the second name reaches it.
    void oneFileIsOneRecorder_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("hard link") << "hard";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("relative path") << "./disc";
    }
    void oneFileIsOneRecorder()
    {
        QFETCH(QString, second);
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc"));
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        QCOMPARE(::link(QFile::encodeName(target).constData(),
                        QFile::encodeName(cli.path(QStringLiteral("hard"))).constData()),
                 0);
        QVERIFY(QFile::link(target, cli.path(QStringLiteral("symlink"))));
        cli.program.setWorkingDirectory(cli.dir.path());
        cli.pseudo({target, second.startsWith(QLatin1Char('.')) ? second : cli.path(second)});
        QCOMPARE(cli.run({QStringLiteral("list")}), 0);
        QCOMPARE(cli.out.count('\n'), 1);
        QVERIFY2(cli.out.startsWith(QFile::encodeName(target) + '\t'), cli.out.constData());
    }

    // --recorders takes a pseudo-recorder's path whole, comma and all, or another path to it.
    void aRecorderPathWithACommaCanBeChosen_data()
    {
        QTest::addColumn<QString>("recorders");
        QTest::newRow("its path") << "DIR/a,b";
        QTest::newRow("a relative path") << "./a,b";
        QTest::newRow("a link to it") << "link";
        QTest::newRow("given twice") << "DIR/a,b --recorders DIR/a,b";
    }
    void aRecorderPathWithACommaCanBeChosen()
    {
        QFETCH(QString, recorders);
        Cli cli;
        const QString chosen = cli.path(QStringLiteral("a,b"));
        const QString other = cli.path(QStringLiteral("c"));
        QVERIFY(QFile(chosen).open(QIODevice::WriteOnly)); // empty: blank
        QVERIFY(QFile::link(chosen, cli.path(QStringLiteral("link"))));
        cli.pseudo({chosen, other});
        cli.program.setWorkingDirectory(cli.dir.path());
        QStringList args{QStringLiteral("burn"), cli.image(), QStringLiteral("--recorders")};
        args << recorders.replace(QStringLiteral("DIR"), cli.dir.path()).split(QLatin1Char(' '));
        QVERIFY2(cli.run(args) == 0, cli.err.constData());
        QCOMPARE(readAll(chosen), readAll(cli.path(QStringLiteral("image.iso"))));
        QVERIFY(!QFile::exists(other));
    }

    // Ctrl+C while copies are made: the write under way is cancelled and no further disc is
    // written, though blank ones keep coming.
    void sigintDuringCopies()
    {
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nMediaType=0\nWriteSeconds=4\nDiscs=blank*5\nDiscInterval=0.05\n");
        cli.program.setReadChannel(QProcess::StandardOutput);
        cli.start({QStringLiteral("burn"), cli.image(), QStringLiteral("--copies"), QStringLiteral("5"),
                   QStringLiteral("--json")});
        QVERIFY(QTest::qWaitFor(
            [&] {
                cli.out += cli.program.readAllStandardOutput();
                return cli.out.contains("\"phase\":\"writing\"");
            },
            60000));
        QVERIFY(::kill(static_cast<pid_t>(cli.program.processId()), SIGINT) == 0);
        QCOMPARE(cli.finish(), 130);
        const QList<QJsonObject> events = cli.events();
        QVERIFY(!events.isEmpty());
        const QJsonObject end = events.constLast();
        QCOMPARE(end.value(QStringLiteral("exit_status")).toInt(), 130);
        QCOMPARE(end.value(QStringLiteral("done")).toInt(), 0);
        QCOMPARE(end.value(QStringLiteral("failed")).toInt(), 1);
        // The slot goes on to wait for its next disc; the disc's own end was said before.
        int cancelled = 0;
        for (const QJsonObject& e : events)
            cancelled += e.value(QStringLiteral("outcome")) == QStringLiteral("cancelled") ? 1 : 0;
        QVERIFY(cancelled >= 1);
        QCOMPARE(cli.burnLog().count('\n'), 1);
        QVERIFY(cli.burnLog().contains("\"outcome\":\"cancelled\""));
    }

    // The reasons and the rows come from the language file beside the program, as the window's
    // texts do.
    void textsComeFromTheLanguageFile()
    {
        Cli cli;
        const QString program = cli.path(QStringLiteral("quorvel"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_PROGRAM), program));
        QFile language(cli.path(QStringLiteral("marked.lng")));
        QVERIFY(language.open(QIODevice::WriteOnly));
        language.write(testsupport::markedExample());
        language.close();
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\n" + FastDrive);
        cli.program.setProgram(program);
        cli.program.setProcessEnvironment(cli.env);
        cli.program.setArguments(
            {QStringLiteral("burn"), cli.image(), QStringLiteral("--copies"), QStringLiteral("x")});
        cli.program.start();
        QCOMPARE(cli.finish(), 2);
        QVERIFY2(cli.err.contains("quorvel: <<--copies needs a whole number of at least 1, not x>>"),
                 cli.err.constData());
        cli.out.clear();
        cli.program.setArguments({QStringLiteral("burn"), cli.image(), QStringLiteral("--json")});
        cli.program.start();
        QCOMPARE(cli.finish(), 0);
        QCOMPARE(cli.lastRow(cli.events(), 1).value(QStringLiteral("status")).toString(),
                 QStringLiteral("<<Burn process completed successfully>>."));
    }

    // A reader that goes away (`quorvel burn ... | head -1`) does not end the burn half-way: the
    // discs are still written and recorded.
    void aClosedOutputDoesNotStopTheBurn()
    {
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nWriteSeconds=0.5\nVerifySeconds=0.2\n");
        // A real pipe, whose reader ends after the first line; the status is the program's.
        cli.program.setProcessEnvironment(cli.env);
        cli.program.start(QStringLiteral("bash"),
                          {QStringLiteral("-c"),
                           QStringLiteral("\"$0\" burn \"$1\" | head -n 1; exit ${PIPESTATUS[0]}"),
                           QStringLiteral(QUORVEL_PROGRAM), cli.image()});
        QCOMPARE(cli.finish(), 0);
        QCOMPARE(cli.out.count('\n'), 1);
        QVERIFY(cli.burnLog().contains("\"outcome\":\"completed\""));
    }

    // Eight pseudo-recorders written by libburn at once, each a byte-for-byte copy.
    void eightPseudoRecorders()
    {
        Cli cli;
        QStringList targets;
        for (int i = 1; i <= 8; ++i)
            targets << cli.path(QStringLiteral("disc%1").arg(i));
        cli.pseudo(targets);
        const QString image = cli.image(1024);
        QCOMPARE(cli.run({QStringLiteral("burn"), image}), 0);
        const QByteArray original = readAll(image);
        for (const QString& t : targets)
            QVERIFY2(readAll(t) == original, qPrintable(t));
        QCOMPARE(cli.burnLog().count("\"outcome\":\"completed\""), 8);
        QVERIFY2(cli.out.endsWith("8 of 8 done, 0 failed\n"), cli.out.constData());
    }

    // Ctrl+C while a pseudo-recorder's write is under way: the write is cancelled, its row and
    // record say the file may hold part of the image, and the status is 130.
    void sigintDuringAWrite()
    {
        Cli cli;
        const QString target = cli.path(QStringLiteral("disc1"));
        cli.pseudo({target});
        QVERIFY(cli.holdBeforeVerify());
        cli.start({QStringLiteral("burn"), cli.image(256), QStringLiteral("--json"), QStringLiteral("--verify")});
        QVERIFY(cli.waitsToVerify());
        QVERIFY(::kill(static_cast<pid_t>(cli.program.processId()), SIGINT) == 0);
        QCOMPARE(cli.finish(), 130);
        const QList<QJsonObject> events = cli.events();
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.constLast().value(QStringLiteral("exit_status")).toInt(), 130);
        const QJsonObject row = cli.lastRow(events, 1);
        QCOMPARE(row.value(QStringLiteral("outcome")).toString(), QStringLiteral("cancelled"));
        const QString status = row.value(QStringLiteral("status")).toString();
        QVERIFY2(status.startsWith(QStringLiteral("Operation cancelled by user.")) &&
                     status.contains(QStringLiteral("part of the image")),
                 qPrintable(status));
        QVERIFY(QFileInfo(target).size() > 0);
        QVERIFY(cli.burnLog().contains("\"outcome\":\"cancelled\""));
    }

    // Two signals at once (coreutils' timeout sends two): the program ends at once, and the disc
    // whose write it did not wait for is recorded as interrupted there and then.
    void aSecondSignalStillRecordsTheDiscInFlight()
    {
        Cli cli;
        cli.sim("[Drive0]\nName=SIM A (/dev/sr0)\nMediaType=3\nWriteSeconds=20\nIgnoreCancel=1\n");
        // Ending at once leaves threads unjoined, as it means to: not a leak to report.
        cli.env.insert(QStringLiteral("TSAN_OPTIONS"),
                       cli.env.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(":report_thread_leaks=0"));
        cli.start({QStringLiteral("burn"), cli.image(), QStringLiteral("--json")});
        QVERIFY(QTest::qWaitFor(
            [&] {
                cli.out += cli.program.readAllStandardOutput();
                return cli.out.contains("\"phase\":\"writing\"");
            },
            60000));
        const auto pid = static_cast<pid_t>(cli.program.processId());
        QVERIFY(::kill(pid, SIGTERM) == 0);
        QTest::qWait(300);
        QVERIFY(::kill(pid, SIGTERM) == 0);
        const int status = cli.finish();
        QVERIFY2(status == 143, cli.err.constData());
        const QList<QByteArray> lines = cli.burnLog().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(record.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
        QCOMPARE(record.value(QStringLiteral("drive_name")).toString(), QStringLiteral("SIM A (/dev/sr0)"));
        QVERIFY(QDir(cli.path(QStringLiteral("data/quorvel/unfinished"))).entryList(QDir::Files).isEmpty());
    }
};

QUORVEL_CORE_TEST_MAIN(TestCliProgram)
#include "test_cli_program.moc"
