// SPDX-License-Identifier: GPL-2.0-or-later
// The command line as data: which arguments start the window, what a burn asks for, which
// recorders --recorders chooses, and what the three output forms print for a session.

#include "TestRegistry.h"
#include "burn/BurnSession.h"
#include "cli/CommandLine.h"
#include "cli/PathBytes.h"
#include "cli/PseudoRecorderPaths.h"
#include "engine/libburn/DriveScan.h"
#include "cli/StatusPrinter.h"
#include "platform/InertText.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <unistd.h>

using cli::Command;

// Lets Qt's meta-type system hold std::optional<bool>, so the verify column of goodArguments can
// carry three states: not given, true and false.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Splits the line at blanks first and puts the image path in afterwards, so a path with a blank in
// it stays one argument. IMG is replaced only where it is a whole word; a placeholder inside a
// word, as in --report=OUT, needs replaceInStrings in the caller. An empty line gives an empty
// list.
QStringList words(const QString& line, const QString& image)
{
    QStringList out = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& w : out)
        if (w == QStringLiteral("IMG"))
            w = image;
    return out;
}

// The process works in a folder until the end of the scope, for relative paths.
struct InFolder {
    // Must stay declared before entered: members are initialised in this order, so the old folder
    // is read before setCurrent changes it. The other way round, the destructor would go back to
    // the new folder.
    const QString before = QDir::currentPath();
    // Says whether the change of folder worked. A constructor can't report that to QtTest, so the
    // tests check this with QVERIFY before they rely on relative paths.
    const bool entered;
    explicit InFolder(const QString& path) : entered(QDir::setCurrent(path)) {}
    ~InFolder() { QDir::setCurrent(before); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

// A session of two recorders, in any state the test drives it to.
struct Session {
    // Session and Output take their texts from the same held-text lookup, so what the session says
    // and what the printer expects come from one source.
    burn::BurnSession session{i18n::lookUpHeldTexts()};
    // The session's time in seconds, moved by hand so that speeds and remaining times come out
    // exact. The printer has a clock of its own.
    double now = 0;
    Session()
    {
        // The clock holds a pointer to this object, so a Session must stay where it was built: a
        // copy's session would still read the first object's now.
        session.clock = [this] { return now; };
        // 100 blocks of 2048 bytes, the same total that progress() reports. With 100 blocks, one
        // per cent is one block.
        session.begin(QStringLiteral("/x.iso"), 2048 * 100, {});
        session.addRecorder(1, QStringLiteral("SIM A (/dev/sr0)"), QStringLiteral("/dev/sr0"),
                            QStringLiteral("Empty DVD-R"));
        session.addRecorder(2, QStringLiteral("SIM B (/dev/sr1)"), QStringLiteral("/dev/sr1"),
                            QStringLiteral("Empty DVD-R"));
    }
    // Reports a write at the given percentage for slot k and returns the session's verdict on how
    // the row changed, which the tests hand straight to StatusPrinter::row. The percentage serves
    // as the block count too: 42 means 42 of 100 blocks, or 86016 bytes.
    burn::RowChange progress(int k, int percent)
    {
        engine::WriteStatusArgs a;
        a.lImageID = k;
        a.status = engine::WriteStatusWriting;
        a.nImageProgress = static_cast<std::int16_t>(percent);
        a.lImageBlocksWritten = percent;
        a.lImageTotalBlocks = 100;
        return session.status(k, a, true);
    }
};

// Collects what a StatusPrinter writes. The printer's sink appends to bytes through a captured
// this, so bytes is declared first, to exist before the printer and outlive it, and an Output must
// not be copied.
struct Output {
    QByteArray bytes;
    cli::StatusPrinter printer;
    explicit Output(cli::OutputForm form)
        : printer(
              form, [this](const QByteArray& b) { bytes += b; }, i18n::lookUpHeldTexts())
    {
    }
    // Gives the finished lines only. Splitting at line feeds yields one piece more than there are
    // line feeds, and mid() drops that last piece: "a\nb" gives just "a", and no output gives an
    // empty list instead of one empty line.
    QList<QByteArray> lines() const { return bytes.split('\n').mid(0, bytes.count('\n')); }
};

} // namespace

// The tests are mostly pairs: a slot ending in _data fills a table, and QtTest then runs the slot
// of the same name once for each row, fetching columns by name and type. The class has no fields,
// so rows pass nothing on to one another; files live in a temporary folder made per run. The one
// thing changed for the whole process is the current folder, which InFolder puts back.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // What reaches a terminal from outside cannot act on it.
    void outsideTextIsInert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("/tmp/disc 1 \u00e9") << QStringLiteral("/tmp/disc 1 \u00e9");
        // ESC becomes \e and BEL becomes \x07, while the printable rest of both sequences stays
        // readable. Without the ESC a terminal takes that rest as ordinary text.
        QTest::newRow("title and clear") << QStringLiteral("a\x1b]0;FAKE\x07\x1b[2J")
                                         << QStringLiteral("a\\e]0;FAKE\\x07\\e[2J");
        // Carriage return, line feed and tab are escaped as well, so a name cannot start a line of
        // its own that looks like the program's output.
        QTest::newRow("fake line") << QStringLiteral("x\r\nOK\t") << QStringLiteral("x\\r\\nOK\\t");
        // U+009B alone does the work of ESC and [ on terminals that honour C1 controls, so
        // escaping only the characters below a blank would not be enough.
        QTest::newRow("DEL and C1") << QStringLiteral("\x7f\u009b1m") << QStringLiteral("\\x7f\\x9b1m");
    }
    void outsideTextIsInert()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(platform::inertText(text), shown);
    }

    // Nothing at all, or options that belong to Qt, open the window. A mistyped command or option
    // counts as command line instead, so that the user gets the error badArguments expects, such
    // as "unknown command brun", and not a window.
    void whichWayTheProgramGoes_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("commandLine");
        QTest::newRow("no argument") << "" << false;
        QTest::newRow("Qt's own option") << "-platform offscreen" << false;
        QTest::newRow("Qt's reverse") << "--reverse" << false;
        QTest::newRow("burn") << "burn x.iso" << true;
        QTest::newRow("list") << "list" << true;
        QTest::newRow("--help") << "--help" << true;
        QTest::newRow("-h") << "-h" << true;
        QTest::newRow("--version") << "--version" << true;
        QTest::newRow("unknown word") << "brun x.iso" << true;
        QTest::newRow("unknown option") << "--frob" << true;
        QTest::newRow("Qt's style with a value") << "-style=fusion" << false;
    }
    void whichWayTheProgramGoes()
    {
        QFETCH(QString, arguments);
        QFETCH(bool, commandLine);
        // Skipping empty parts matters for the first row: an empty string must become a list
        // without arguments, not a list with one empty argument.
        QCOMPARE(cli::wantsCommandLine(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts)), commandLine);
    }

    // Rows for arguments that parse. An empty recorders list stands for all recorders, copies 0
    // for a count that was not given, and an unset verify for leaving the choice to the settings
    // file.
    void goodArguments_data()
    {
        QTest::addColumn<QString>("arguments");
        // The command travels as an int, so the enum needs no meta-type of its own; goodArguments
        // casts the parsed one the same way before comparing.
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("recorders");
        QTest::addColumn<int>("copies");
        QTest::addColumn<std::optional<bool>>("verify");
        QTest::addColumn<QString>("flags"); // t: test write, f: no finalize, e: no eject, j: json, r: report
        const std::optional<bool> unset;
        QTest::newRow("image alone") << "burn IMG" << int(Command::Burn) << QStringList() << 0 << unset << "";
        QTest::newRow("all recorders") << "burn --recorders all IMG" << int(Command::Burn) << QStringList() << 0
                                       << unset << "";
        // Kept whole: a comma may separate entries or belong to a name (selectRecorders decides).
        QTest::newRow("a list, = form") << "burn IMG --recorders=/dev/sr0,,/dev/sr1" << int(Command::Burn)
                                        << QStringList{QStringLiteral("/dev/sr0,,/dev/sr1")} << 0 << unset << "";
        QTest::newRow("recorders twice add up")
            << "burn IMG --recorders /dev/sr0 --recorders /dev/sr1" << int(Command::Burn)
            << QStringList{QStringLiteral("/dev/sr0"), QStringLiteral("/dev/sr1")} << 0 << unset << "";
        // "all" wins even as one entry of a comma list, and drops the recorders named beside it:
        // the result is the empty list, the same as with no --recorders.
        QTest::newRow("all among others") << "burn IMG --recorders /dev/sr0 --recorders /dev/sr1,all"
                                          << int(Command::Burn) << QStringList() << 0 << unset << "";
        QTest::newRow("every flag")
            << "burn --copies 12 --verify --test-write --no-finalize --no-eject --json --report=OUT IMG"
            << int(Command::Burn) << QStringList() << 12 << std::optional<bool>(true) << "tfejr";
        // An explicit false, which is not the same as unset: it has to switch off a verify that
        // the settings file asks for.
        QTest::newRow("no verify") << "burn IMG --no-verify --copies=1" << int(Command::Burn) << QStringList() << 1
                                   << std::optional<bool>(false) << "";
        QTest::newRow("image after --") << "burn -- IMG" << int(Command::Burn) << QStringList() << 0 << unset << "";
        // --bogus would be an error by itself, but --help beside it turns the whole line into a
        // request for help, with no image needed.
        QTest::newRow("help of burn") << "burn --bogus --help" << int(Command::Help) << QStringList() << 0 << unset
                                      << "";
        QTest::newRow("list") << "list" << int(Command::List) << QStringList() << 0 << unset << "";
        QTest::newRow("version") << "--version" << int(Command::Version) << QStringList() << 0 << unset << "";
        QTest::newRow("Qt option") << "-platform xcb" << int(Command::Window) << QStringList() << 0 << unset << "";
    }
    // Makes a real image first, because the parser looks at the file: a missing or an empty one is
    // an error, as the rows of badArguments show.
    void goodArguments()
    {
        QFETCH(QString, arguments);
        QFETCH(int, command);
        QFETCH(QStringList, recorders);
        QFETCH(int, copies);
        QFETCH(std::optional<bool>, verify);
        QFETCH(QString, flags);
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("a b.iso")); // a blank in the name
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("image") == 5);
        f.close();
        QStringList args = words(arguments, image);
        // Replaces inside words, unlike words(), since OUT stands behind --report= in the same
        // argument.
        args.replaceInStrings(QStringLiteral("OUT"), dir.filePath(QStringLiteral("r.csv")));
        const cli::ParsedCommandLine parsed = cli::parseCommandLine(args);
        // Stops the test here if parsing failed, with the parser's error as the message, so that
        // the lines below may dereference parsed.line.
        QVERIFY2(parsed.line, qPrintable(parsed.error));
        QCOMPARE(int(parsed.line->command), command);
        // The burn request is only compared for a burn; for help, list, version and the window the
        // command is all that counts.
        if (command != int(Command::Burn))
            return;
        const cli::BurnRequest& r = parsed.line->burn;
        QCOMPARE(r.image, image);
        QCOMPARE(r.recorders, recorders);
        QCOMPARE(r.copies, copies);
        // Compares the optionals themselves, so an unset value does not pass for false.
        QCOMPARE(r.verify, verify);
        QCOMPARE(r.testWrite, flags.contains(QLatin1Char('t')));
        QCOMPARE(r.noFinalize, flags.contains(QLatin1Char('f')));
        QCOMPARE(r.noEject, flags.contains(QLatin1Char('e')));
        QCOMPARE(r.json, flags.contains(QLatin1Char('j')));
        // Only whether a report was asked for is compared, not its path.
        QCOMPARE(r.report.isEmpty(), !flags.contains(QLatin1Char('r')));
    }

    // Rows for arguments that are refused. The reason is a part of the message, since the full
    // text may hold a path in the temporary folder that differs from run to run. MISSING, EMPTY
    // and DIR stand for paths there.
    void badArguments_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown command") << "brun IMG"
                                         << "unknown command brun";
        QTest::newRow("unknown option") << "burn IMG --fast"
                                        << "unknown option --fast";
        QTest::newRow("no image") << "burn --json"
                                  << "no image file given";
        QTest::newRow("two images") << "burn IMG MISSING"
                                    << "unexpected argument";
        QTest::newRow("missing image") << "burn MISSING"
                                       << "The image file is not found.";
        QTest::newRow("image is a folder") << "burn DIR"
                                           << "The image file is not found.";
        QTest::newRow("copies 0") << "burn IMG --copies 0"
                                  << "--copies needs a whole number of at least 1, not 0";
        // Written with = so that -2 is plainly the value of --copies and not an option of its own.
        // The next row shows that a plus sign is refused too: a count is digits only.
        QTest::newRow("copies -2") << "burn IMG --copies=-2"
                                   << "not -2";
        QTest::newRow("copies +2") << "burn IMG --copies=+2"
                                   << "not +2";
        QTest::newRow("copies x") << "burn IMG --copies 3x"
                                  << "not 3x";
        // More than 2147483647, the largest value of a 32-bit int, so the number must be refused
        // and not wrapped round or cut.
        QTest::newRow("copies too big") << "burn IMG --copies 99999999999"
                                        << "not 99999999999";
        QTest::newRow("copies without value") << "burn IMG --copies"
                                              << "option --copies needs a value";
        // A lone comma holds nothing but empty entries and counts as no value. If it passed as an
        // empty list, it would mean all recorders.
        QTest::newRow("empty recorder list") << "burn IMG --recorders=,"
                                             << "option --recorders needs a value";
        QTest::newRow("verify both ways") << "burn IMG --no-verify --verify"
                                          << "--verify and --no-verify exclude each other";
        // Only the folder has to exist beforehand, not the report: the r.csv of goodArguments is
        // not there either and is accepted.
        QTest::newRow("report in no folder") << "burn IMG --report DIR/none/r.csv"
                                             << "the folder of the report does not exist";
        QTest::newRow("list with an argument") << "list /dev/sr0"
                                               << "unexpected argument /dev/sr0";
        QTest::newRow("empty image") << "burn EMPTY"
                                     << "the image file is empty";
        // One report is given with a blank and one with =, so the count of uses has to cover both
        // forms.
        QTest::newRow("two reports") << "burn IMG --report DIR/a.csv --report=DIR/b.csv"
                                     << "option --report was given twice";
        QTest::newRow("two counts") << "burn IMG --copies 2 --copies 3"
                                    << "option --copies was given twice";
        // Both words become the same path. Accepting it would let the report overwrite the image
        // that is to be burned.
        QTest::newRow("report onto the image") << "burn IMG --report IMG"
                                               << "the report would replace";
        QTest::newRow("unknown long option") << "--frob"
                                             << "unknown option --frob";
    }
    void badArguments()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("a.iso"));
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("image") == 5);
        f.close();
        const QString empty = dir.filePath(QStringLiteral("empty.iso"));
        // Opening for writing creates the file, and the temporary QFile closes it at the end of
        // the statement, which leaves an image of 0 bytes.
        QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
        QStringList args = words(arguments, image);
        // These run after words() and replace inside arguments, so that DIR/none/r.csv gets the
        // real folder in front of its remaining part.
        args.replaceInStrings(QStringLiteral("MISSING"), dir.filePath(QStringLiteral("missing.iso")));
        args.replaceInStrings(QStringLiteral("EMPTY"), empty);
        args.replaceInStrings(QStringLiteral("DIR"), dir.path());
        const cli::ParsedCommandLine parsed = cli::parseCommandLine(args);
        // A refused command line carries no parsed line at all, so a caller cannot go on with a
        // half-read request.
        QVERIFY(!parsed.line);
        QVERIFY2(parsed.error.contains(reason), qPrintable(parsed.error));
    }

    // Bytes that are not UTF-8 would read as another name: the argument is refused, named with
    // those bytes escaped, before any file is looked at. Asking for help still works.
    void argumentsThatAreNotUtf8_data()
    {
        // Raw bytes, because a QString could not carry the broken ones: decoding would already
        // have replaced them.
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QString>("shown"); // empty: no error
        QTest::newRow("image") << QList<QByteArray>{"burn", "i\xff.iso"} << "i\\xff.iso";
        // 0xC3 opens a sequence of two bytes, but the dot after it cannot continue one. Standing
        // after -- does not spare the argument from the check.
        QTest::newRow("image after --") << QList<QByteArray>{"burn", "--", "i\xc3.iso"} << "i\\xc3.iso";
        QTest::newRow("report, = form") << QList<QByteArray>{"burn", "IMG", "--report=r\xfe\x1b.csv"}
                                        << "r\\xfe\\e.csv";
        // These three bytes would encode U+D800, a surrogate, which UTF-8 does not allow although
        // the bytes have the right shape.
        QTest::newRow("report") << QList<QByteArray>{"burn", "IMG", "--report", "r\xed\xa0\x80.csv"}
                                << "r\\xed\\xa0\\x80.csv";
        // The message shows the whole value, with the good path before the comma, and not just the
        // broken entry.
        QTest::newRow("recorder") << QList<QByteArray>{"burn", "IMG", "--recorders", "/dev/sr0,/tmp/\xc0\xafx"}
                                  << "/dev/sr0,/tmp/\\xc0\\xafx";
        // 0xC3 0xA9 is a proper é. The report's name is relative, so its folder is the temporary
        // one the test has moved into.
        QTest::newRow("UTF-8 is used") << QList<QByteArray>{"burn", "IMG", "--report", "r\xc3\xa9.csv"} << "";
        QTest::newRow("help wins") << QList<QByteArray>{"burn", "i\xff.iso", "--help"} << "";
    }
    void argumentsThatAreNotUtf8()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("a.iso"));
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("image") == 5);
        f.close();
        // The name the bytes would read as exists: it must not be taken for the one given.
        QFile other(dir.filePath(QStringLiteral("i\uFFFD.iso")));
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other") == 5);
        other.close();
        // Declared after dir, so it is destroyed first: the process leaves the folder before
        // QTemporaryDir removes it.
        const InFolder there(dir.path());
        QVERIFY(there.entered);
        for (QByteArray& a : arguments)
            if (a == "IMG")
                a = QFile::encodeName(image);
        const cli::ParsedCommandLine parsed = cli::parseCommandLine(arguments);
        if (shown.isEmpty()) {
            QVERIFY2(parsed.line, qPrintable(parsed.error));
            return;
        }
        QVERIFY(!parsed.line);
        QVERIFY2(parsed.error.startsWith(QStringLiteral("the path is not valid UTF-8")) && parsed.error.endsWith(shown),
                 qPrintable(parsed.error));
    }

    // Merges the settings file with a request twice: with no flags the file's values must come
    // through untouched, and with all of them each flag must turn its value over. BufferProtect is
    // set by no flag here and has to keep the file's value both times.
    void theFlagsOverrideTheFileOnlyWhereGiven()
    {
        settings::TBurnSettings file;
        file.TestMode = false;
        file.Eject = true;
        file.Finalize = true;
        file.Verify = false;
        file.BufferProtect = false;
        cli::BurnRequest none;
        const burn::WriteSettings kept = cli::writeSettings(file, none);
        QVERIFY(!kept.TestMode && kept.Eject && kept.Finalize && !kept.Verify && !kept.BufferProtect);
        cli::BurnRequest all;
        all.testWrite = all.noEject = all.noFinalize = true;
        all.verify = true;
        const burn::WriteSettings over = cli::writeSettings(file, all);
        QVERIFY(over.TestMode && !over.Eject && !over.Finalize && over.Verify && !over.BufferProtect);
        // Verify is the one setting a flag can move either way. After unset and true, this tries
        // an explicit false against a file that says true.
        file.Verify = true;
        all.verify = false;
        QVERIFY(!cli::writeSettings(file, all).Verify);
    }

    // A copies run of test writes would count blank discs as copies: refused, whether the test
    // write comes from the flag or from the settings file.
    void testWritesMakeNoCopies_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("fileTestMode");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("refused");
        QTest::newRow("copies, --test-write") << 2 << false << true << true;
        // --copies 1 is a copies run already, unlike 0, which means that no count was given. That
        // is why the row with 0 below is allowed a test write.
        QTest::newRow("one copy, --test-write") << 1 << false << true << true;
        QTest::newRow("copies, test write in the file") << 3 << true << false << true;
        QTest::newRow("one burn, test write") << 0 << true << true << false;
        QTest::newRow("copies, real writes") << 2 << false << false << false;
    }
    void testWritesMakeNoCopies()
    {
        QFETCH(int, copies);
        QFETCH(bool, fileTestMode);
        QFETCH(bool, flag);
        QFETCH(bool, refused);
        settings::TBurnSettings file;
        file.TestMode = fileTestMode;
        cli::BurnRequest request;
        request.copies = copies;
        request.testWrite = flag;
        // The refusal is asked of the merged settings, not of the flag alone. This way a TestMode
        // that comes from the file is caught as well, as in the row with 3 copies.
        const QString refusal = cli::refusalOfSettings(request, cli::writeSettings(file, request));
        QCOMPARE(!refusal.isEmpty(), refused);
        if (refused)
            QVERIFY2(refusal.contains(QStringLiteral("a test write makes no copy")), qPrintable(refusal));
    }

    // The chosen numbers are positions in the list of names that choosingRecorders builds. They
    // come out in the order of that list, whatever order was asked for, and a recorder named twice
    // appears once.
    void choosingRecorders_data()
    {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QList<int>>("chosen");
        QTest::addColumn<QString>("error");
        QTest::newRow("all") << QStringList() << QList<int>{0, 1, 2, 3, 4} << "";
        QTest::newRow("by device, in the engine's order")
            << QStringList{"/tmp/c", "/dev/sr0"} << QList<int>{0, 2} << "";
        QTest::newRow("by whole name, twice") << QStringList{"SIM B (/dev/sr1)", "/dev/sr1"} << QList<int>{1} << "";
        QTest::newRow("a model is no name") << QStringList{"SIM B"} << QList<int>{} << "SIM B";
        // One unknown entry voids the whole choice, so that no burn starts on just some of the
        // recorders that were asked for.
        QTest::newRow("one unknown among known") << QStringList{"/dev/sr0", "/dev/sr9"} << QList<int>{} << "/dev/sr9";
        // This value matches no recorder as a whole, so it is split at the comma, and the blank
        // after the comma is dropped.
        QTest::newRow("a list in one value") << QStringList{"/dev/sr1, /tmp/c"} << QList<int>{1, 2} << "";
        QTest::newRow("a name with a comma, whole") << QStringList{"ACME, INC. DVD (/dev/sr4)"} << QList<int>{4} << "";
        QTest::newRow("a device path with a comma") << QStringList{"/tmp/a,b"} << QList<int>{3} << "";
        QTest::newRow("a comma path and another value")
            << QStringList{"/tmp/a,b", "/dev/sr0,/dev/sr1"} << QList<int>{0, 1, 3} << "";
        // The whole value matches nothing, and splitting gives /dev/sr0, /tmp/a and b. The path
        // with the comma is broken in two, so /tmp/a is reported; such a path needs a --recorders
        // of its own.
        QTest::newRow("a comma path among others") << QStringList{"/dev/sr0,/tmp/a,b"} << QList<int>{} << "/tmp/a";
        QTest::newRow("a path written another way") << QStringList{"/tmp//c/."} << QList<int>{2} << "";
    }
    void choosingRecorders()
    {
        QFETCH(QStringList, wanted);
        QFETCH(QList<int>, chosen);
        QFETCH(QString, error);
        // Two recorders share a model here, so only the path in parentheses tells them apart. Two
        // entries hold a comma, one in the path and one in the model.
        const QStringList names{QStringLiteral("SIM A (/dev/sr0)"), QStringLiteral("SIM B (/dev/sr1)"),
                                QStringLiteral("YOYODYNE WARP DRIVE (/tmp/c)"),
                                QStringLiteral("YOYODYNE WARP DRIVE (/tmp/a,b)"),
                                QStringLiteral("ACME, INC. DVD (/dev/sr4)")};
        const cli::RecorderSelection s = cli::selectRecorders(names, wanted);
        QCOMPARE(QList<int>(s.chosen.begin(), s.chosen.end()), chosen);
        // Needed beside the next check: contains() is true for an empty string, so without this
        // line an unexpected error would pass in the rows that expect none.
        QCOMPARE(s.error.isEmpty(), error.isEmpty());
        QVERIFY(s.error.contains(error));
    }

    // A path that reaches a recorder's target file another way chooses that recorder.
    void choosingRecordersByAnotherPath()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("disc"));
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("link"))));
        // The third recorder's file is never created. A link can be followed to a file that
        // exists, but "./new" can only match by being made absolute from the current folder.
        const QStringList names{QStringLiteral("SIM A (/dev/sr0)"),
                                QStringLiteral("YOYODYNE WARP DRIVE (%1)").arg(target),
                                QStringLiteral("YOYODYNE WARP DRIVE (%1)").arg(dir.filePath(QStringLiteral("new")))};
        const InFolder there(dir.path());
        QVERIFY(there.entered);
        const cli::RecorderSelection link = cli::selectRecorders(names, {QStringLiteral("link")});
        const cli::RecorderSelection relative = cli::selectRecorders(names, {QStringLiteral("./new")});
        const cli::RecorderSelection other = cli::selectRecorders(names, {QStringLiteral("./nothing")});
        QCOMPARE(QList<int>(link.chosen.begin(), link.chosen.end()), QList<int>{1});
        QCOMPARE(QList<int>(relative.chosen.begin(), relative.chosen.end()), QList<int>{2});
        // The error repeats the path as it was typed, not the absolute form it was compared by.
        QVERIFY(other.chosen.empty() && other.error.contains(QStringLiteral("./nothing")));
    }

    // One file named twice (a link, a hard link, the same path) is one pseudo-recorder; paths
    // that are not UTF-8 are refused, not read as another name.
    void pseudoRecorderPaths_data()
    {
        QTest::addColumn<QString>("given"); // names in the temporary folder, ':' between
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("refused");
        QTest::newRow("distinct files") << "file:new"
                                        << "file:new" << false;
        QTest::newRow("hard link") << "file:hard"
                                   << "file" << false;
        // The first name given is the one that stays, even if it is the link and the second is the
        // file itself.
        QTest::newRow("symbolic link first") << "symlink:file"
                                             << "symlink" << false;
        QTest::newRow("the same missing file twice") << "new:./new:new"
                                                     << "new" << false;
        QTest::newRow("empty entries") << ":file::"
                                       << "file" << false;
        QTest::newRow("not UTF-8") << "file:bad\\xffname"
                                   << "" << true;
    }
    void pseudoRecorderPaths()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
        // A real hard link needs the system call, as QFile::link makes a symbolic one. Both names
        // then belong to one file although neither path leads to the other, so comparing paths
        // would not find the pair.
        QCOMPARE(::link(QFile::encodeName(dir.filePath(QStringLiteral("file"))).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("hard"))).constData()),
                 0);
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("file")), dir.filePath(QStringLiteral("symlink"))));
        // Builds the colon-separated list as raw bytes. Empty names stay empty entries and don't
        // get the folder put in front. The four characters \xff in a row become the single byte
        // 0xFF only at the end, as the QString column can't hold that byte.
        auto paths = [&dir](const QString& names) {
            QList<QByteArray> out;
            for (const QString& name : names.split(QLatin1Char(':')))
                out << (name.isEmpty() ? QByteArray() : QFile::encodeName(dir.path()) + '/' + name.toLatin1());
            return out.join(':').replace("\\xff", "\xff");
        };
        const QString refusal = cli::pseudoRecorderPathsRefusal(paths(given));
        QCOMPARE(!refusal.isEmpty(), refused);
        // One bad path refuses the whole list, the good "file" before it included, and the message
        // names just the bad one.
        if (refused) {
            QVERIFY2(refusal.startsWith(QStringLiteral("QUORVEL_STDIO_DRIVES: the path is not valid UTF-8")) &&
                         refusal.endsWith(QStringLiteral("/bad\\xffname")),
                     qPrintable(refusal));
            return;
        }
        // What the engine then makes of them: each file once, by the name it was first given.
        QStringList expected;
        // The kept names go through the same lambda and are then cleaned, so the expected paths
        // are absolute and free of "./". The row with no kept names never gets here.
        for (const QByteArray& path : paths(kept).split(':'))
            if (!path.isEmpty())
                expected << QDir::cleanPath(QFile::decodeName(path));
        QCOMPARE(engine::lb::normalisePseudoPaths(QFile::decodeName(paths(given)).split(QLatin1Char(':')), {}),
                 expected);
    }

    // What a message shows of a path: UTF-8 as it reads, other bytes and controls escaped.
    void shownBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8") << QByteArray("d\xc3\xa9j\xc3\xa0 \xf0\x9f\x92\xbf")
                               << QStringLiteral("d\u00e9j\u00e0 \U0001F4BF");
        // The literal is in two pieces because a hex escape takes in all hex digits that follow:
        // \xffb would be read as one number too large for a char.
        QTest::newRow("a stray byte") << QByteArray("a\xff"
                                                    "b")
                                      << QStringLiteral("a\\xffb");
        // 0xE2 announces three bytes and only two are there. Both are escaped, so nothing of the
        // broken sequence is lost from the message.
        QTest::newRow("cut short") << QByteArray("a\xe2\x82") << QStringLiteral("a\\xe2\\x82");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xed\\xa0\\x80");
        // The bytes work out to U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
        QTest::newRow("controls") << QByteArray("x\x1b[2J\n") << QStringLiteral("x\\e[2J\\n");
    }
    void shownBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(cli::shownBytes(bytes), shown);
        // Derives the second answer from the first: bytes shown as \x are the ones that are not
        // UTF-8. The controls row still counts as reading as itself, because ESC and line feed are
        // shown as \e and \n. A row with a control shown as \x07 would not fit this check.
        QCOMPARE(cli::readsAsItself(bytes), !shown.contains(QStringLiteral("\\x")));
    }

    // The terminal redraws its lines in place, at most ten times a second for progress alone.
    void terminalRedrawsInPlace()
    {
        Session s;
        Output out(cli::OutputForm::Terminal);
        // The printer's own time, apart from the session's now, so that redraws can be timed
        // without touching the speeds.
        double now = 0;
        out.printer.clock = [&now] { return now; };
        out.printer.columns = 30;
        out.printer.begin(s.session);
        // Carriage return and ESC[2K clear a line before it is written, and the line feed leaves
        // the cursor below the last row. The later redraws count their way up from there.
        QCOMPARE(out.bytes, QByteArray("\r\x1b[2K[1] SIM A (/dev/sr0)\n\r\x1b[2K[2] SIM B (/dev/sr1)\n"));
        out.bytes.clear();
        // Only 0.05 seconds after the first drawing, so this progress is held back. The session
        // has it all the same, and the next drawing shows the newer state.
        now = 0.05;
        out.printer.row(s.session, 1, s.progress(1, 10));
        QVERIFY2(out.bytes.isEmpty(), out.bytes.constData());
        // Now 0.2 seconds have passed and the rows are drawn again. The first one holds 29
        // characters, within the 30 columns: a row that wrapped would take two lines, and going up
        // two would no longer reach the top.
        now = 0.2;
        out.printer.row(s.session, 1, s.progress(1, 20));
        // Up two lines, each line cleared and written again, cut to the width.
        QCOMPARE(out.bytes,
                 QByteArray("\x1b[2A\r\x1b[2K[1] SIM A (/dev/sr0)  Writing\n\r\x1b[2K[2] SIM B (/dev/sr1)\n"));
        out.bytes.clear();
        // Just 0.01 seconds after the last drawing, yet this must appear: RowChange::Now is not
        // held to the limit that applies to progress.
        now = 0.21;
        s.session.cancelling(2);
        out.printer.row(s.session, 2, burn::RowChange::Now);
        QVERIFY(out.bytes.startsWith("\x1b[2A"));
        QVERIFY(out.bytes.contains("[2] SIM B (/dev/sr1)  Cancell"));
    }

    // Plain lines: a new text at once, progress only when it reaches the next ten per cent.
    void plainLinesForRealChanges()
    {
        Session s;
        Output out(cli::OutputForm::Plain);
        out.printer.begin(s.session);
        QCOMPARE(out.lines().size(), 2);
        s.session.writeStarting(1, false);
        out.printer.row(s.session, 1, burn::RowChange::Now);
        // 26 reports make three lines, at 0, 10 and 20 per cent; 25 has not reached the next ten.
        // With the two opening rows and "Preparing recorder..." that makes the six lines checked
        // below.
        for (int p = 0; p <= 25; ++p)
            out.printer.row(s.session, 1, s.progress(1, p));
        const QList<QByteArray> lines = out.lines();
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.at(2).startsWith("[1] SIM A (/dev/sr0)  Preparing recorder..."));
        QVERIFY(lines.at(3).startsWith("[1] SIM A (/dev/sr0)  Writing to disc... 0%"));
        QVERIFY(lines.at(4).startsWith("[1] SIM A (/dev/sr0)  Writing to disc... 10%"));
        QVERIFY(lines.at(5).startsWith("[1] SIM A (/dev/sr0)  Writing to disc... 20%"));
        // The same text again is no news.
        out.printer.row(s.session, 2, burn::RowChange::Now);
        QCOMPARE(out.lines().size(), 6);
        // The numbers are the exit status, the recorders done and those failed. The 2 in "0 of 2"
        // is the number of recorders in the session.
        out.printer.end(s.session, 1, 0, 0);
        QCOMPARE(out.lines().constLast(), QByteArray("0 of 2 done, 0 failed"));
    }

    // In a copies run a refused disc's row waits for the run's word on it: the check of the
    // disc the run has just written, which leaves no record, is never shown; a refusal the run
    // keeps (a written disc put in by mistake) shows once, when its slot moves on or at the end.
    // A burn without copies shows a refusal at once.
    void aRefusalShowsOnlyWhenItIsKept_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("copies");
        // What follows the refusal: "dropped" and "kept" move the slot on to its next disc without
        // or with the refusal on record, and "end" leaves it on the row until the run ends.
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("shown");
        for (const auto form : {cli::OutputForm::Plain, cli::OutputForm::Json, cli::OutputForm::Terminal}) {
            const QByteArray name = form == cli::OutputForm::Plain ? "plain"
                : form == cli::OutputForm::Json                    ? "json"
                                                                   : "terminal";
            QTest::newRow(name + ", the run's own disc") << int(form) << true << "dropped" << false;
            // A terminal shows rows as they are now: the kept refusal is on the waiting row.
            if (form != cli::OutputForm::Terminal)
                QTest::newRow(name + ", a disc put in by mistake") << int(form) << true << "kept" << true;
            QTest::newRow(name + ", still on its row at the end") << int(form) << true << "end" << true;
            QTest::newRow(name + ", no copies") << int(form) << false << "end" << true;
        }
    }
    void aRefusalShowsOnlyWhenItIsKept()
    {
        QFETCH(int, form);
        QFETCH(bool, copies);
        QFETCH(QString, then);
        QFETCH(bool, shown);
        Session s;
        Output out(static_cast<cli::OutputForm>(form));
        // Time stands still, so no row can appear because enough time went by; what is printed
        // comes from RowChange::Now and from end().
        out.printer.clock = [] { return 0.0; };
        // The counts are what makes this a copies run for the printer: one copy done and one to
        // go. Without them it prints refusals at once.
        out.printer.begin(s.session, copies ? std::optional(burn::CopyCounts{1, 0, 0, 1}) : std::nullopt);
        s.session.checking(1);
        out.printer.row(s.session, 1, burn::RowChange::Now);
        s.session.endedWithoutWrite(1, QStringLiteral("The disc is not empty."), burn::IconFailed,
                                    burn::Outcome::Refused);
        out.printer.row(s.session, 1, burn::RowChange::Now);
        // Checked right after the refusal, before the slot moves on: a copies run must still be
        // silent about it, a plain burn must have said it.
        QCOMPARE(out.bytes.contains("not empty"), !copies);
        if (then != QLatin1String("end")) {
            s.session.nextDisc(1, then == QLatin1String("kept"), QStringLiteral("Waiting"), burn::IconWaiting);
            out.printer.row(s.session, 1, burn::RowChange::Now);
            // Another slot's news does not bring back what was dropped.
            s.session.checking(2);
            out.printer.row(s.session, 2, burn::RowChange::Now);
        }
        // The last chance for a refusal that is still on its row: end() has to print it if it was
        // held back, and must not repeat it if it was shown before.
        out.printer.end(s.session, 0, 1, 0);
        const qsizetype times = out.bytes.count("The disc is not empty.");
        // A terminal draws its rows again at the end; the other forms say each text once.
        if (form == int(cli::OutputForm::Terminal))
            QCOMPARE(times > 0, shown);
        else
            QCOMPARE(times, shown ? 1 : 0);
    }

    // JSON Lines: every line an object with its event, progress by the per cent, and the end;
    // the keys in the order the README gives, a number left out as null. Written out by hand:
    // 42 of 100 blocks a second after the write started is 86016 bytes a second, the other 58
    // blocks a second more.
    void jsonEvents()
    {
        Session s;
        Output out(cli::OutputForm::Json);
        out.printer.begin(s.session, burn::CopyCounts{0, 0, 0, 3});
        s.session.writeStarting(1, false);
        out.printer.row(s.session, 1, burn::RowChange::Now);
        // Moves the session's clock, which the speed is worked out from: 42 × 2048 bytes in one
        // second is 86016. The other 118784 bytes would take about 1.38 seconds, printed as 1.
        s.now = 1;
        out.printer.row(s.session, 1, s.progress(1, 42));
        // The same percentage once more, and below the same counts once more: neither may add a
        // line, which is why the expected list has only seven.
        out.printer.row(s.session, 1, s.progress(1, 42));
        out.printer.counts(s.session, burn::CopyCounts{1, 0, 0, 2});
        out.printer.counts(s.session, burn::CopyCounts{1, 0, 0, 2});
        out.printer.end(s.session, 1, 1, 0);
        // The raw strings need the delimiter j because the text itself holds a closing parenthesis
        // followed by a quote, after /dev/sr0, which would end a plain raw string. Neighbouring
        // literals join into one line; the commas separate the lines.
        const QList<QByteArray> expected{
            R"j({"event":"row","slot":1,"recorder":"SIM A (/dev/sr0)","device":"/dev/sr0","phase":"waiting",)j"
            R"j("status":"","percent":null,"bytes_per_second":null,"seconds_left":null,"outcome":"pending"})j",
            R"j({"event":"row","slot":2,"recorder":"SIM B (/dev/sr1)","device":"/dev/sr1","phase":"waiting",)j"
            R"j("status":"","percent":null,"bytes_per_second":null,"seconds_left":null,"outcome":"pending"})j",
            R"j({"event":"counts","done":0,"failed":0,"ejected":0,"to_go":3})j",
            R"j({"event":"row","slot":1,"recorder":"SIM A (/dev/sr0)","device":"/dev/sr0","phase":"preparing",)j"
            R"j("status":"Preparing recorder...","percent":null,"bytes_per_second":null,"seconds_left":null,)j"
            R"j("outcome":"pending"})j",
            R"j({"event":"row","slot":1,"recorder":"SIM A (/dev/sr0)","device":"/dev/sr0","phase":"writing",)j"
            R"j("status":"Writing to disc... 42%","percent":42,"bytes_per_second":86016,"seconds_left":1,)j"
            R"j("outcome":"pending"})j",
            R"j({"event":"counts","done":1,"failed":0,"ejected":0,"to_go":2})j",
            R"j({"event":"end","exit_status":1,"done":1,"failed":0})j",
        };
        const QList<QByteArray> lines = out.lines();
        // Runs to the longer of the two lists, and value() gives an empty array past the end. A
        // missing or an extra line so fails as a mismatch that shows its text, without reading out
        // of range.
        for (qsizetype i = 0; i < std::max(lines.size(), expected.size()); ++i)
            QCOMPARE(lines.value(i), expected.value(i));
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in a .cpp file: its
// meta-object code has to be compiled where the class can be seen.
QUORVEL_GUILESS_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
