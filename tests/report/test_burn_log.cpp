// SPDX-License-Identifier: GPL-2.0-or-later
// The record of burns: one JSON line per disc in $XDG_DATA_HOME/quorvel/burns.jsonl, every field
// of the disc's record back as it was given; copies of the program that append at once never mix
// their lines; a log that cannot be written gives one error and stops nothing.

#include "ReportRecords.h"
#include "CoreTestSupport.h"

#include "burn/BurnLog.h"
#include "burn/RecordKeeper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Writes disc records to real files and reads them back, first as raw bytes, then as JSON, to
// check them against the expected fields. Most slots go through appendToBurnLog() directly; the
// later ones also drive RecordKeeper, which marks writes under way and settles them when they end.
// Around these calls the slots set up bad folders, a half-written line, a held lock and rival
// writers. The environment and the message handler belong to the whole process, so small guard
// objects change them and put them back at the end of their scope.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sets XDG_DATA_HOME for as long as it lives.
class DataHome {
public:
    // The old value is saved in the initializer, before the body overwrites it. The variable is
    // read by the code under test, so this object must exist before burnLogPath() is called.
    explicit DataHome(const QString& path) : m_old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_old); }
    // A copy would put the old value back a second time, possibly while another guard is in force.
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    QByteArray m_old;
};

// Captures the program's warnings (what goes to standard error).
class Warnings {
public:
    // Clears the list, so each object counts from zero. The list is shared by all objects of the
    // class, so only one should be alive at a time.
    Warnings() : m_previous(qInstallMessageHandler(&Warnings::handler)) { s_lines.clear(); }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    static QStringList lines() { return s_lines; }

private:
    // Static because Qt takes a plain function pointer, which carries no object; that is also why
    // the lines are kept in a static member. Messages of other types are dropped while this is
    // installed, not handed to the previous handler.
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            s_lines << text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Compares one parsed line with the record it was written from, field by field.
bool sameFields(const QJsonObject& object, const burn::DiscRecord& record, QString* why)
{
    const auto expected = reporttest::expectedFields(record);
    // The count catches fields nobody expects and the loop catches those that are absent, so
    // together they prove the two sets of names equal. The order is not checked here, because
    // QJsonObject does not keep it.
    if (object.keys().size() != expected.size()) {
        *why = QStringLiteral("%1 fields instead of %2").arg(object.keys().size()).arg(expected.size());
        return false;
    }
    for (const auto& [name, value] : expected) {
        if (!object.contains(name)) {
            *why = QStringLiteral("no field %1").arg(name);
            return false;
        }
        const QJsonValue got = object.value(name);
        // The expected type picks the test: an invalid value must be a JSON null, then come bool,
        // text and double, and whatever is left is a whole number. QJsonValue calls every number a
        // double, so capacity_bytes takes the last branch and is read with toInteger(), which
        // keeps 64-bit values exact.
        const bool same = !value.isValid()         ? got.isNull()
            : value.typeId() == QMetaType::Bool    ? got.isBool() && got.toBool() == value.toBool()
            : value.typeId() == QMetaType::QString ? got.isString() && got.toString() == value.toString()
            : value.typeId() == QMetaType::Double
            ? got.isDouble() && got.toDouble() == value.toDouble()
            : got.isDouble() && got.toInteger() == value.toLongLong() && !got.isNull();
        // A QJsonDocument holds only an array or an object, so the value is wrapped in an array to
        // be printed; a null appears as [null].
        if (!same) {
            *why = QStringLiteral("%1 is %2, expected %3")
                       .arg(name, QString::fromUtf8(QJsonDocument(QJsonArray{got}).toJson(QJsonDocument::Compact)),
                            value.toString());
            return false;
        }
    }
    return true;
}

// Gives an empty list and fills *why at the first bad line. On success *why is left as it was, so
// callers pass in an empty string and test that, not the list.
QList<QJsonObject> parseLines(const QByteArray& file, QString* why)
{
    QList<QJsonObject> objects;
    if (!file.endsWith('\n')) {
        *why = QStringLiteral("the file does not end with a line break");
        return {};
    }
    // The last line break is cut off first. Splitting "a\nb\n" as it stands would give a third,
    // empty piece, which is no JSON and would be reported as a broken line.
    const QList<QByteArray> lines = file.chopped(1).split('\n');
    for (const QByteArray& line : lines) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            *why = QStringLiteral("line \"%1\": %2").arg(QString::fromUtf8(line), error.errorString());
            return {};
        }
        objects << doc.object();
    }
    return objects;
}

} // namespace

// The slots share no state: each one that writes does so in a temporary folder of its own, so they
// can run alone or in any order.
class TestBurnLog : public QObject {
    Q_OBJECT

private slots:
    void thePathFollowsXdgDataHome()
    {
        QTemporaryDir home;
        DataHome data(home.path());
        QCOMPARE(burn::burnLogPath(), home.path() + QStringLiteral("/quorvel/burns.jsonl"));
    }

    void theWordsOfTheEnumerations()
    {
        // The words are stored in files, so changing one makes older lines unreadable to
        // recordFromLine(). The word for an interrupted burn is checked further down, in
        // writesInFlightAreNeverLost().
        QCOMPARE(burn::outcomeWord(burn::Outcome::Pending), QStringLiteral("pending"));
        QCOMPARE(burn::outcomeWord(burn::Outcome::Completed), QStringLiteral("completed"));
        QCOMPARE(burn::outcomeWord(burn::Outcome::Failed), QStringLiteral("failed"));
        QCOMPARE(burn::outcomeWord(burn::Outcome::Cancelled), QStringLiteral("cancelled"));
        QCOMPARE(burn::outcomeWord(burn::Outcome::Refused), QStringLiteral("refused"));
        QCOMPARE(burn::verifyWord(burn::VerifyResult::NotRun), QStringLiteral("not_run"));
        QCOMPARE(burn::verifyWord(burn::VerifyResult::Passed), QStringLiteral("passed"));
        QCOMPARE(burn::verifyWord(burn::VerifyResult::Failed), QStringLiteral("failed"));
        QCOMPARE(burn::timeValue(reporttest::utc("2026-01-02T03:04:05.006Z")).toString(),
                 QStringLiteral("2026-01-02T03:04:05.006Z"));
        // A time never reached must become null, not an empty text.
        QVERIFY(burn::timeValue(QDateTime()).isNull());
    }

    void aMixedBurnReadsBackFieldByField()
    {
        QTemporaryDir home;
        DataHome data(home.path());
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        // Set up before the appends, so a warning from either of them is caught. They get no place
        // for an error text, which must be allowed.
        Warnings warnings;
        QVERIFY(burn::appendToBurnLog(burn::burnLogPath(), records, nullptr));
        // A second burn is added below the first.
        QVERIFY(burn::appendToBurnLog(burn::burnLogPath(), std::span(records).subspan(1, 2), nullptr));
        QVERIFY(warnings.lines().isEmpty());

        // Spelt out by hand instead of asking burnLogPath() again. The permission check masks with
        // 0x0777 because Qt reports the owner's rights in a further group of bits, which would
        // otherwise spoil the comparison; what remains must be the user's three rights and nothing
        // for group or others.
        const QString path = home.filePath(QStringLiteral("quorvel/burns.jsonl"));
        // The folder is created private to the user, as the config folder.
        QCOMPARE(QFileInfo(home.filePath(QStringLiteral("quorvel"))).permissions() & 0x0777,
                 QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QString why;
        const QList<QJsonObject> objects = parseLines(readBytes(path), &why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(objects.size(), 6);
        const std::vector<const burn::DiscRecord*> expected = {&records[0], &records[1], &records[2],
                                                               &records[3], &records[1], &records[2]};
        for (int i = 0; i < objects.size(); ++i)
            QVERIFY2(sameFields(objects[i], *expected[std::size_t(i)], &why),
                     qPrintable(QStringLiteral("line %1: %2").arg(i + 1).arg(why)));

        // The fields come in the documented order, the order of the report's columns.
        const QList<QByteArray> raw = readBytes(path).split('\n');
        // The order is looked up in the raw bytes, since the parsed object has lost it. Starting
        // at 0 works because the line opens with a brace, so the first name is found at 1.
        qsizetype at = 0;
        for (const burn::RecordField& field : burn::recordFields()) {
            // The quotes and the colon are part of the search, so "verify" does not match inside
            // "verify_requested". A field that is absent gives -1, and one out of order is not
            // found after the last position, so both fail the check.
            const qsizetype next = raw[0].indexOf(QByteArray("\"") + field.name + "\":", at);
            QVERIFY2(next > at, field.name);
            at = next;
        }
        QVERIFY(raw[0].startsWith("{\"slot\":1,\"drive_name\":"));

        // A few fields spelt out, so that a mistake shared by the code and the expectations shows.
        QCOMPARE(objects[0].value(QStringLiteral("started")).toString(), QStringLiteral("2026-12-16T11:54:25.120Z"));
        QCOMPARE(objects[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("completed"));
        QCOMPARE(objects[0].value(QStringLiteral("verify")).toString(), QStringLiteral("passed"));
        QCOMPARE(objects[0].value(QStringLiteral("capacity_bytes")).toInteger(), 4700372992);
        QCOMPARE(objects[1].value(QStringLiteral("verify_failed_block")).toInteger(), 123456);
        QCOMPARE(objects[2].value(QStringLiteral("test_mode")).toBool(), true);
        // The refused disc sets no capacity and no end, and both must be null. A zero here would
        // claim a disc without room.
        QVERIFY(objects[3].value(QStringLiteral("capacity_bytes")).isNull());
        QVERIFY(objects[3].value(QStringLiteral("ended")).isNull());
        QCOMPARE(objects[3].value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
        QCOMPARE(objects[3].value(QStringLiteral("verify")).toString(), QStringLiteral("not_run"));
        QCOMPARE(objects[3].value(QStringLiteral("outcome_text")).toString(), QStringLiteral("The disc is not empty."));
        QCOMPARE(objects[0].value(QStringLiteral("write_seconds")).toDouble(), 400.5);
        // 4405067776 bytes in 400.5 seconds is 10998920.79, rounded to 10998921. toInteger() gives
        // 0 for a number with a fraction, so this also proves that the rate was written whole.
        QCOMPARE(objects[0].value(QStringLiteral("write_bytes_per_second")).toInteger(), 10998921);
        QCOMPARE(objects[0].value(QStringLiteral("verify_bytes_per_second")).toInteger(), 21997842);
        // A failed verify read up to its failing block.
        QCOMPARE(objects[1].value(QStringLiteral("verify_bytes_per_second")).toInteger(), 8427930);
        QVERIFY(objects[3].value(QStringLiteral("write_seconds")).isNull());
        QVERIFY(objects[3].value(QStringLiteral("verify_bytes_per_second")).isNull());
        QCOMPARE(objects[3].value(QStringLiteral("record_version")).toInt(), 2);
    }

    // A reader gets every field back: each record read from its line writes the same line again.
    // A line of the first version (without the later fields) reads with them unknown.
    void everyFieldReadsBack()
    {
        std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        // The mixed burn has no interrupted disc, so the refused one is changed to take that word
        // through the round trip too.
        records[3].outcome = burn::Outcome::Interrupted;
        for (const burn::DiscRecord& record : records) {
            const QByteArray line = burn::burnLogLines(std::span(&record, 1));
            const std::optional<burn::DiscRecord> back = burn::recordFromLine(line);
            QVERIFY2(back, line.constData());
            // Comparing the two lines covers every written field at once; one that the reader
            // dropped or altered would be written differently the second time.
            QCOMPARE(burn::burnLogLines(std::span(&*back, 1)), line);
        }
        QByteArray first = burn::burnLogLines(std::span(records).first(1));
        // Cuts from the comma before write_seconds to the end of the line, which takes away the
        // times, the rates and record_version. With the comma gone, the closing brace makes it
        // valid JSON again.
        first.truncate(first.indexOf(",\"write_seconds\""));
        first += "}";
        const std::optional<burn::DiscRecord> old = burn::recordFromLine(first);
        QVERIFY2(old, first.constData());
        QCOMPARE(old->imageSha256, records[0].imageSha256);
        // -1 is the mark for an unknown time and is written as null. Zero would pass for a
        // measured time.
        QCOMPARE(old->writeSeconds, -1.0);
        QCOMPARE(old->verifySeconds, -1.0);
        // Three ways to be refused: an object with most fields absent, a text that is no JSON at
        // all, and a line whose outcome is a word outside the known ones.
        for (const QByteArray& broken : {QByteArray("{\"slot\":1}"), QByteArray("not json"),
                                         QByteArray("{\"slot\":1,\"outcome\":\"burnt\",\"verify\":\"passed\"}")})
            QVERIFY2(!burn::recordFromLine(broken), broken.constData());
    }

    void lineBreaksInTextsStayInsideTheirLine()
    {
        QTemporaryDir home;
        // The folder "log" does not exist yet, so the append has to create it.
        const QString path = home.filePath(QStringLiteral("log/burns.jsonl"));
        burn::DiscRecord r;
        r.imagePath = QStringLiteral("/media/a\nb\r\nc,\"d\"\te\u00e9.iso");
        r.outcomeText = QStringLiteral("line one\rline two\x01");
        QString error;
        QVERIFY2(burn::appendToBurnLog(path, std::span(&r, 1), &error), qPrintable(error));
        const QByteArray file = readBytes(path);
        // The one line break left is the end of the record. Those inside the texts are escaped by
        // JSON, and parsing has to turn them back into the same characters.
        QCOMPARE(file.count('\n'), 1);
        QVERIFY(!file.contains('\r'));
        const QJsonObject o = QJsonDocument::fromJson(file).object();
        QCOMPARE(o.value(QStringLiteral("image_path")).toString(), r.imagePath);
        QCOMPARE(o.value(QStringLiteral("outcome_text")).toString(), r.outcomeText);
    }

    void noRecordsWriteNothing()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("quorvel/burns.jsonl"));
        QString error;
        // Nothing to write counts as success, and the file must not be created for it.
        QVERIFY(burn::appendToBurnLog(path, {}, &error));
        QVERIFY(!QFileInfo::exists(path));
    }

    void aLineACrashLeftUnfinishedIsEndedFirst()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("burns.jsonl"));
        {
            // The inner scope closes the file, so the half line is really in it before the append
            // looks at how the file ends.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"slot\":1,\"drive_na");
        }
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        QString error;
        QVERIFY2(burn::appendToBurnLog(path, std::span(records).first(1), &error), qPrintable(error));
        const QList<QByteArray> lines = readBytes(path).split('\n');
        // Splitting gives the half line, the new record and the empty piece after the last line
        // break. Without a line break put in first, the record would be glued to the half line and
        // both would be unreadable.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QByteArray("{\"slot\":1,\"drive_na"));
        QVERIFY(QJsonDocument::fromJson(lines[1]).isObject());
        QCOMPARE(lines[2], QByteArray());
    }

    void copiesAppendingAtOnceNeverMixTheirLines()
    {
        // Four writers (each opening the file for itself, as copies of the program do) append
        // long lines at once; every line must come out whole.
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("quorvel/burns.jsonl"));
        constexpr int writers = 4;
        constexpr int rounds = 30;
        std::vector<std::thread> threads;
        // A failed QVERIFY would only leave the worker's lambda, so failures are counted here and
        // checked on the main thread after the joins.
        std::atomic<int> failures{0};
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
                for (burn::DiscRecord& r : records) {
                    // Ties each line to its writer: slot 0 goes with a path of only "a", slot 3
                    // with one of only "d". A line holding parts of two writers either fails to
                    // parse or breaks this pairing.
                    r.slot = w;
                    // Longer than a pipe's buffer and a page: a line the kernel might split.
                    r.imagePath = QString(20000, QLatin1Char('a' + w));
                }
                for (int round = 0; round < rounds; ++round) {
                    records[0].bytesWritten = round;
                    QString error;
                    // One call passes all four records, so each append is more than 80000 bytes
                    // long.
                    if (!burn::appendToBurnLog(path, records, &error))
                        ++failures;
                }
            });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        QString why;
        const QList<QJsonObject> objects = parseLines(readBytes(path), &why);
        // Cut to 300 characters because the message quotes the bad line, which can be over 20000
        // long.
        QVERIFY2(why.isEmpty(), qPrintable(why.left(300)));
        // 4 writers * 30 rounds * 4 records = 480 lines. A smaller number means that one writer
        // overwrote another's lines.
        QCOMPARE(objects.size(), writers * rounds * 4);
        for (const QJsonObject& o : objects) {
            const int w = o.value(QStringLiteral("slot")).toInt();
            QCOMPARE(o.value(QStringLiteral("image_path")).toString(), QString(20000, QLatin1Char('a' + w)));
        }
    }

    void aCopyThatKeepsTheLockDoesNotHoldTheBurnForLong()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("burns.jsonl"));
        // A flock belongs to the open file, not to the process, so the append's own open of the
        // same path runs into this lock although both happen in one program.
        const int holder = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        // A holder that lets go after twenty seconds: a wait without its bound ends the test there,
        // failed, rather than never.
        std::mutex gone;
        std::condition_variable done;
        bool appended = false;
        // Waits for the flag and not just for the signal, so a signal sent before this thread
        // starts waiting is not lost. Closing the file then lets go of the lock.
        std::thread letGo([&] {
            std::unique_lock<std::mutex> hold(gone);
            done.wait_for(hold, std::chrono::seconds(20), [&] { return appended; });
            ::close(holder);
        });
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        QElapsedTimer timer;
        timer.start();
        QString error;
        // The lock is still held during this call, yet the append must succeed: after its bounded
        // wait it writes anyway, because a record written without the lock is better than none.
        const bool written = burn::appendToBurnLog(path, records, &error);
        const qint64 waited = timer.elapsed();
        {
            const std::lock_guard<std::mutex> hold(gone);
            appended = true;
        }
        done.notify_one();
        // Joined before the checks below, because a failed check returns from the slot, and
        // destroying a thread that is still joinable ends the whole program.
        letGo.join();
        QVERIFY2(written, qPrintable(error));
        // Two seconds of waiting, and a margin for a write on a machine at a load of 8 on 2 cores.
        QVERIFY2(waited >= 2000 && waited < 9000, qPrintable(QString::number(waited)));
        QString why;
        QCOMPARE(parseLines(readBytes(path), &why).size(), 4);
    }

    void aLogThatCannotBeWrittenGivesOneErrorAndNoCrash_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a file where the folder belongs") << "file-as-folder";
        // Each row stops the append at another step: the folder cannot be made, the file cannot be
        // created in it, or the path cannot be opened as a file.
        QTest::newRow("a read-only folder") << "read-only";
        QTest::newRow("a folder where the log belongs") << "folder-as-log";
    }
    void aLogThatCannotBeWrittenGivesOneErrorAndNoCrash()
    {
        QFETCH(QString, how);
        QTemporaryDir home;
        DataHome data(home.path());
        const QString folder = home.filePath(QStringLiteral("quorvel"));
        if (how == QLatin1String("file-as-folder")) {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (how == QLatin1String("read-only")) {
            // File permissions do not bind root, so the append would succeed there and the case
            // would prove nothing.
            if (::geteuid() == 0)
                QSKIP("root writes into read-only folders");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadUser | QFile::ExeUser));
        } else {
            // Creates a folder named burns.jsonl, which cannot be opened for writing.
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/burns.jsonl")));
        }
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        QString error;
        QVERIFY(!burn::appendToBurnLog(burn::burnLogPath(), records, &error));
        // The text must start with the path, so the user can tell which file is meant, and stay on
        // one line.
        QVERIFY2(error.startsWith(burn::burnLogPath() + QStringLiteral(": ")), qPrintable(error));
        QVERIFY(!error.contains(QLatin1Char('\n')));

        // Begins after the direct append above, so only what the keeper reports is counted.
        Warnings warnings;
        {
            // The keeper is destroyed inside this scope, so a second warning given on closing
            // would be counted too. The failure may be reported once only, though ended(), flush()
            // and the destructor all had the chance.
            burn::RecordKeeper keeper(burn::burnLogPath());
            keeper.ended(1, records[0]);
            keeper.flush();
        }
        QCOMPARE(warnings.lines().size(), 1);
        QVERIFY2(warnings.lines()[0].startsWith(QStringLiteral("quorvel: cannot add to the record of burns: ")),
                 qPrintable(warnings.lines()[0]));
        QFile::setPermissions(folder, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        if (how == QLatin1String("read-only"))
            QVERIFY(!QFileInfo::exists(burn::burnLogPath()));
    }

    // Each disc's record is on the disk when its disc ends; a write whose program died is found
    // by the next start and recorded as interrupted, but never one whose program still runs.
    void writesInFlightAreNeverLost()
    {
        QTemporaryDir home;
        const QString log = home.filePath(QStringLiteral("quorvel/burns.jsonl"));
        // Asked from the keeper and not spelt out, so the test follows the keeper to wherever it
        // puts its marks.
        const QString marks = burn::RecordKeeper::unfinishedFolder(log);
        std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        QString why;
        {
            burn::RecordKeeper keeper(log);
            keeper.started(1, records[0]);
            keeper.started(2, records[1]);
            keeper.ended(1, records[0]);
            // Both files and folder are looked at only after this call, which has to bring the
            // work handed over so far to the disk. Then slot 1 is in the log and its mark is gone,
            // while slot 2 has a mark and no line yet.
            keeper.flush();
            QList<QJsonObject> lines = parseLines(readBytes(log), &why);
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0].value(QStringLiteral("slot")).toInt(), 1);
            QCOMPARE(QDir(marks).entryList(QDir::Files).size(), 1);
            // Another program starting now leaves the write of slot 2 alone: it is under way.
            QCOMPARE(burn::RecordKeeper::recordInterrupted(log), 0);

            // A program that died with a write under way left a mark that nobody holds.
            QFile dead(marks + QStringLiteral("/99999-3-0.json"));
            QVERIFY(dead.open(QIODevice::WriteOnly));
            dead.write(burn::burnLogLines(std::span(records).subspan(2, 1)));
            // Closed so that the text is in the file and nothing holds it any more; that is what
            // makes this mark count as left behind.
            dead.close();
            QCOMPARE(burn::RecordKeeper::recordInterrupted(log), 1);
            lines = parseLines(readBytes(log), &why);
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[1].value(QStringLiteral("slot")).toInt(), 3);
            // The mark holds the cancelled disc's record, so its outcome said "cancelled". The
            // line in the log must say "interrupted" instead, while the slot is kept.
            QCOMPARE(lines[1].value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
            // Ended as it was, or when last seen.
            QVERIFY(!lines[1].value(QStringLiteral("ended")).isNull());
        }
        // The program closing under a write records it as interrupted, with its start's fields.
        const QList<QJsonObject> lines = parseLines(readBytes(log), &why);
        // Slot 1 ended normally, slot 3 was found as a leftover, and slot 2 was still under way
        // when the keeper was destroyed, so its line comes last.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[2].value(QStringLiteral("slot")).toInt(), 2);
        QCOMPARE(lines[2].value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
        QCOMPARE(lines[2].value(QStringLiteral("image_sha256")).toString(), records[1].imageSha256);
        // Hidden files are listed as well, so a temporary file left in the folder would also fail
        // this.
        QVERIFY(QDir(marks).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void aFifoWhereTheLogBelongsDoesNotHang()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("burns.jsonl"));
        testsupport::FifoGuard fifo(path);
        QVERIFY(fifo.created());
        const std::vector<burn::DiscRecord> records = reporttest::mixedBurn();
        QString error;
        // Opening a FIFO for writing normally blocks until somebody reads from it. The append has
        // to come back with a failure by itself, and hadToUnblock() must still be false
        // afterwards.
        QVERIFY(!burn::appendToBurnLog(path, records, &error));
        QVERIFY(!fifo.hadToUnblock());
    }
};

QUORVEL_CORE_TEST_MAIN(TestBurnLog)
#include "test_burn_log.moc"
