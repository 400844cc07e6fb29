// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/CommandLine.h"

#include "burn/BurnReport.h"

#include "cli/PathBytes.h"
#include "devices/RecorderScan.h"
#include "i18n/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace cli {

namespace {

// Turns the program's arguments into a CommandLine or a one-line error, and later fits a burn
// request to the settings and recorders found. The byte overload of parseCommandLine refuses
// arguments that do not read as UTF-8 and hands the decoded text to the other overload, which goes
// by the first word and leaves the rest of a burn to parseBurn. Help is looked for before anything
// can fail. writeSettings, refusalOfSettings and selectRecorders come afterwards, once the
// settings file is read and the recorders are known. No state is kept between calls, but the file
// system and the environment are consulted.
QString text(const char* key, const char* englishText)
{
    return i18n::Translate(QStringLiteral("Quorvel"), QLatin1String(key), QLatin1String(englishText));
}

// "--name=value" or "--name value": the value, consuming the next argument when it is separate.
std::optional<QString> valueOf(const QString& name, const QStringList& arguments, qsizetype& i)
{
    // Only the separate form moves i, so the caller's loop does not read the value again as an
    // argument. The next argument is taken whatever it looks like, even with a leading dash.
    // "--copies=" gives an empty text, not nullopt, so callers must check for emptiness
    // themselves.
    const QString& argument = arguments.at(i);
    if (argument.startsWith(name + QLatin1Char('=')))
        return argument.mid(name.size() + 1);
    if (i + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(++i);
}

// The absent line is what marks a failure: runCommandLine tests that, not whether the error text
// is empty.
ParsedCommandLine failure(const QString& error)
{
    return {std::nullopt, error};
}

bool isHelp(const QString& argument)
{
    return argument == QStringLiteral("--help") || argument == QStringLiteral("-h");
}

// Expects "burn" at position 0 and reads from position 1. The first mistake ends the parse, and
// the file checks wait until every argument has been read, so a wrong option is reported before a
// missing image.
ParsedCommandLine parseBurn(const QStringList& arguments)
{
    CommandLine line;
    line.command = Command::Burn;
    BurnRequest& r = line.burn;
    // Both flags are remembered instead of letting the last one win, so the conflict is found in
    // either order. With neither given, r.verify stays unset and the settings file decides.
    bool verifyGiven = false;
    bool noVerifyGiven = false;
    bool optionsEnded = false;
    QStringList images;
    QStringList valuesGiven;
    bool everyRecorder = false;
    // Asking for help is never a usage error, whatever else the line holds.
    if (asksForHelp(arguments)) {
        line.command = Command::Help;
        return {line, {}};
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // A lone "-" counts as an image name. After "--" everything does, including a second "--",
        // because optionsEnded is tested first.
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QStringLiteral("-")) {
            images << a;
            continue;
        }
        // Cut at the first "=" only: "--report=a=b.csv" gives the name "--report", and valueOf
        // keeps "a=b.csv". The options without a value are compared by the whole argument, so
        // "--json=1" is unknown.
        const QString name = a.section(QLatin1Char('='), 0, 0);
        if (a == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (name == QStringLiteral("--recorders") || name == QStringLiteral("--copies") ||
                   name == QStringLiteral("--report")) {
            // The second of two would win unseen: a report or a count the user did not mean.
            if (name != QStringLiteral("--recorders") && valuesGiven.contains(name))
                return failure(text("CliRepeatedOption", "option %1 was given twice").arg(name));
            valuesGiven << name;
            const std::optional<QString> value = valueOf(name, arguments, i);
            if (!value)
                return failure(text("CliMissingValue", "option %1 needs a value").arg(name));
            if (name == QStringLiteral("--recorders")) {
                // Kept whole: whether a comma separates entries or belongs to a name is known only
                // once the recorders are (selectRecorders). Each value adds to the ones before.
                QStringList entries;
                // The parts serve only to refuse a value with nothing in it, such as "," or
                // blanks, and to find "all"; what is stored is the undivided value.
                for (const QString& entry : value->split(QLatin1Char(',')))
                    if (!entry.trimmed().isEmpty())
                        entries << entry.trimmed();
                if (entries.isEmpty())
                    return failure(text("CliMissingValue", "option %1 needs a value").arg(name));
                // One "all" in any value outweighs every device named before or after it.
                everyRecorder = everyRecorder || entries.contains(QStringLiteral("all"));
                r.recorders << value->trimmed();
            } else if (name == QStringLiteral("--copies")) {
                bool ok = false;
                // An empty value or one too large for an int leaves ok false, so the test below
                // stops before at(0) is reached on an empty text.
                const int copies = value->toInt(&ok);
                // "+3" and " 3" are numbers to toInt; a count is written plainly.
                if (!ok || copies < 1 || !value->at(0).isDigit())
                    return failure(
                        text("CliBadCopies", "--copies needs a whole number of at least 1, not %1").arg(*value));
                r.copies = copies;
            } else {
                if (value->isEmpty())
                    return failure(text("CliMissingValue", "option %1 needs a value").arg(name));
                r.report = *value;
            }
        } else if (a == QStringLiteral("--verify")) {
            verifyGiven = true;
        } else if (a == QStringLiteral("--no-verify")) {
            noVerifyGiven = true;
        } else if (a == QStringLiteral("--test-write")) {
            r.testWrite = true;
        } else if (a == QStringLiteral("--no-finalize")) {
            r.noFinalize = true;
        } else if (a == QStringLiteral("--no-eject")) {
            r.noEject = true;
        } else if (a == QStringLiteral("--json")) {
            r.json = true;
        } else {
            return failure(text("CliUnknownOption", "unknown option %1").arg(a));
        }
    }
    if (verifyGiven && noVerifyGiven)
        return failure(text("CliVerifyConflict", "--verify and --no-verify exclude each other"));
    if (verifyGiven || noVerifyGiven)
        r.verify = verifyGiven;
    // An empty list is how selectRecorders is told to take every recorder; it does not know the
    // word "all" itself.
    if (everyRecorder)
        r.recorders.clear();
    if (images.isEmpty())
        return failure(text("CliNoImage", "no image file given"));
    // Names the first surplus argument: "burn a.iso b.iso c.iso" complains of b.iso.
    if (images.size() > 1)
        return failure(text("CliExtraArgument", "unexpected argument %1").arg(images.at(1)));
    r.image = images.constFirst();
    // Follows a symbolic link to its target; a folder or a device node is refused here like a
    // missing file.
    if (!QFileInfo(r.image).isFile())
        return failure(r.image + QStringLiteral(": ") +
                       i18n::Translate(QStringLiteral("Captions4"), QStringLiteral("ImageNotFound"),
                                       QStringLiteral("The image file is not found.")));
    // Refused before any recorder is touched: nothing could be written from it.
    if (QFileInfo(r.image).size() == 0)
        return failure(text("CliEmptyImage", "the image file is empty: %1").arg(r.image));
    // Opened only to learn whether reading is allowed; the file closes again at the end of this
    // statement.
    if (QFile image(r.image); !image.open(QIODevice::ReadOnly))
        return failure(text("CliUnreadableImage", "the image file cannot be read: %1").arg(r.image));
    // A bare "out.csv" resolves to the current folder. The report itself need not exist yet.
    if (!r.report.isEmpty() && !QFileInfo(QFileInfo(r.report).absolutePath()).isDir())
        return failure(text("CliNoReportFolder", "the folder of the report does not exist: %1").arg(r.report));
    if (!r.report.isEmpty()) {
        // Found now, not after the discs were written: the report would replace the image or the
        // record of burns. (A target it would replace is refused when the report is written.)
        burn::DiscRecord image;
        image.imagePath = r.image;
        if (const QString input = burn::reportOverwritesInput(r.report, {&image, 1}); !input.isEmpty())
            return failure(text("CliReportOverwrites", "the report would replace %1").arg(input));
    }
    return {line, {}};
}

// Qt's own options, which the window takes (QGuiApplication and QApplication), with one dash or
// two, a value after "=" or in the next argument.
bool isQtOption(const QString& argument)
{
    // Bare names, without dashes or values, since the argument is stripped to that form before the
    // lookup.
    static const QStringList names{
        QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"),
        QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"),      QStringLiteral("qwindowicon"),
        QStringLiteral("icon"),          QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),         QStringLiteral("reverse"),
        QStringLiteral("session"),       QStringLiteral("display"),
        QStringLiteral("name"),          QStringLiteral("style"),
        QStringLiteral("stylesheet"),    QStringLiteral("widgetcount"),
        QStringLiteral("nograb"),        QStringLiteral("dograb"),
        QStringLiteral("sync"),          QStringLiteral("visual"),
        QStringLiteral("ncols"),         QStringLiteral("cmap"),
        QStringLiteral("testability"),
    };
    QString name = argument;
    // "--platform=xcb" becomes "platform=xcb", then "platform". A word without any dash would
    // match as well, so callers must check for the dash first.
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    return names.contains(name.section(QLatin1Char('='), 0, 0));
}

} // namespace

bool windowCanShow(const QStringList& arguments)
{
    // A variable that is set but empty counts as not set. Only its presence is tested; no
    // connection to a display is tried.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    for (const QString& a : arguments)
        if (a == QStringLiteral("-platform") || a == QStringLiteral("--platform") ||
            a.startsWith(QStringLiteral("-platform=")) || a.startsWith(QStringLiteral("--platform=")))
            return true;
    return false;
}

// Must agree with parseCommandLine: where this returns false, that function leaves the command at
// Window, and where it returns true, it gives another command or an error.
bool wantsCommandLine(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.constFirst();
    // An option that neither the command line nor Qt's window takes is a mistake to be told, not a
    // reason to open the window.
    return !first.startsWith(QLatin1Char('-')) || isHelp(first) || !isQtOption(first);
}

// For "burn" every argument before "--" is looked at, option values included, so "burn --report
// -h" asks for help. For "list" only the argument right after it counts.
bool asksForHelp(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.constFirst();
    if (isHelp(first) || first == QStringLiteral("--version"))
        return true;
    if (first == QStringLiteral("list"))
        return arguments.size() > 1 && isHelp(arguments.at(1));
    if (first != QStringLiteral("burn"))
        return false;
    for (qsizetype i = 1; i < arguments.size() && arguments.at(i) != QStringLiteral("--"); ++i)
        if (isHelp(arguments.at(i)))
            return true;
    return false;
}

// Works on the plain list because it is needed when parsing has failed and there is no BurnRequest
// to ask. It does not tell options from their values, so "--report --json" counts too.
bool asksForJson(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.constFirst() != QStringLiteral("burn"))
        return false;
    for (qsizetype i = 1; i < arguments.size() && arguments.at(i) != QStringLiteral("--"); ++i)
        if (arguments.at(i) == QStringLiteral("--json"))
            return true;
    return false;
}

ParsedCommandLine parseCommandLine(const QList<QByteArray>& arguments)
{
    QStringList texts;
    // Decoded first because the help check below needs text; with help asked for, an unreadable
    // argument elsewhere on the line is no error.
    for (const QByteArray& argument : arguments)
        texts << QFile::decodeName(argument);
    // Found before any file is looked at: the text of such a path may name another file that exists.
    if (!asksForHelp(texts))
        for (const QByteArray& argument : arguments) {
            if (readsAsItself(argument))
                continue;
            // "--report=PATH": the path is what is wrong.
            const qsizetype equals = argument.indexOf('=');
            return failure(notUtf8Text(argument.startsWith("--") && equals > 0 ? argument.mid(equals + 1) : argument));
        }
    return parseCommandLine(texts);
}

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    if (arguments.isEmpty())
        return {line, {}};
    const QString& first = arguments.constFirst();
    if (isHelp(first)) {
        line.command = Command::Help;
        return {line, {}};
    }
    if (first == QStringLiteral("--version")) {
        line.command = Command::Version;
        return {line, {}};
    }
    if (first == QStringLiteral("burn"))
        return parseBurn(arguments);
    if (first == QStringLiteral("list")) {
        line.command = Command::List;
        // Help is tested before the surplus argument, so "list --help" is not refused.
        if (arguments.size() > 1 && isHelp(arguments.at(1)))
            line.command = Command::Help;
        else if (arguments.size() > 1)
            return failure(text("CliExtraArgument", "unexpected argument %1").arg(arguments.at(1)));
        return {line, {}};
    }
    // The command keeps its default, Window, and the options are left for Qt to read.
    if (first.startsWith(QLatin1Char('-')) && isQtOption(first))
        return {line, {}};
    if (first.startsWith(QLatin1Char('-')))
        return failure(text("CliUnknownOption", "unknown option %1").arg(first));
    return failure(text("CliUnknownCommand", "unknown command %1").arg(first));
}

// The test write, eject and finalize flags can each push their setting one way only; verify can go
// both ways, which is why it alone is optional in the request.
burn::WriteSettings writeSettings(const settings::TBurnSettings& fileSettings, const BurnRequest& request)
{
    // The values fill WriteSettings by position, so their order must follow the order of its
    // fields.
    burn::WriteSettings s{fileSettings.TestMode.load(), fileSettings.Eject.load(), fileSettings.Finalize.load(),
                          fileSettings.BufferProtect.load(), fileSettings.Verify.load()};
    if (request.testWrite)
        s.TestMode = true;
    if (request.noEject)
        s.Eject = false;
    if (request.noFinalize)
        s.Finalize = false;
    if (request.verify)
        s.Verify = *request.verify;
    return s;
}

// Takes the merged settings, not the request's flag, so a test write that comes from the settings
// file is caught as well. Call it after writeSettings.
QString refusalOfSettings(const BurnRequest& request, const burn::WriteSettings& settings)
{
    if (request.copies > 0 && settings.TestMode)
        return text("CliTestWriteCopies",
                    "a test write makes no copy: --copies cannot be used with a test write (--test-write, or "
                    "the test write set in the options)");
    return {};
}

namespace {

// The file a path names (a device node by the device it is); nullopt when there is none.
std::optional<QByteArray> fileOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Keyed by the device's own number, so two nodes or links for one drive compare equal. The
    // prefix keeps such a key apart from the "device:inode" pair of a plain file.
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return "device:" + QByteArray::number(static_cast<quint64>(st.st_rdev));
    // Inode numbers are unique only within one file system, so the file system's number has to be
    // part of the key.
    return QByteArray::number(static_cast<quint64>(st.st_dev)) + ':' +
        QByteArray::number(static_cast<quint64>(st.st_ino));
}

bool namesRecorder(const QString& entry, const QString& name)
{
    const QString device = devices::deviceOfRecorderName(name);
    if (entry == name || entry == device)
        return true;
    // Another path to its device: a pseudo-recorder's target not written yet is a path only.
    if (!device.startsWith(QLatin1Char('/')))
        return false;
    const std::optional<QByteArray> file = fileOf(entry);
    // Once the entry exists, identity alone decides. A recorder path that does not exist gives
    // nullopt, which equals no key.
    if (file)
        return file == fileOf(device);
    // Neither a link nor an inode can help here, so the texts are compared: from /home/u,
    // "x/../disc.iso" becomes "/home/u/disc.iso".
    return QDir::cleanPath(QFileInfo(entry).absoluteFilePath()) == device;
}

// The positions of the recorders that entry names.
std::vector<int> recordersNamed(const QStringList& recorderNames, const QString& entry)
{
    std::vector<int> found;
    for (qsizetype i = 0; i < recorderNames.size(); ++i)
        if (namesRecorder(entry, recorderNames.at(i)))
            found.push_back(static_cast<int>(i));
    return found;
}

} // namespace

RecorderSelection selectRecorders(const QStringList& recorderNames, const QStringList& wanted)
{
    RecorderSelection selection;
    // One flag per recorder, all set at the start when nothing was asked for.
    std::vector<bool> chosen(static_cast<std::size_t>(recorderNames.size()), wanted.isEmpty());
    for (const QString& value : wanted) {
        // The undivided value is tried first: "B, C (/dev/sr1)" matches a recorder of that name,
        // while "/dev/sr0,/dev/sr1" matches none and is split below.
        std::vector<int> found = recordersNamed(recorderNames, value.trimmed());
        if (found.empty()) {
            for (const QString& part : value.split(QLatin1Char(','))) {
                const QString entry = part.trimmed();
                // Lets a trailing or doubled comma pass without an error.
                if (entry.isEmpty())
                    continue;
                const std::vector<int> named = recordersNamed(recorderNames, entry);
                if (named.empty()) {
                    // A mistyped device must not quietly leave a recorder out of the copies.
                    selection.error =
                        text("CliUnknownRecorder", "no recorder is named %1 (quorvel list shows them)").arg(entry);
                    // chosen is filled only after the loop, so an error leaves it empty even if
                    // earlier entries matched.
                    return selection;
                }
                found.insert(found.end(), named.begin(), named.end());
            }
        }
        // Setting a flag twice changes nothing, so a recorder named by both device and name is
        // chosen once.
        for (const int i : found)
            chosen[static_cast<std::size_t>(i)] = true;
    }
    // Walking the flags restores the engine's order: "/dev/sr1,/dev/sr0" gives positions 0 and 1.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i])
            selection.chosen.push_back(static_cast<int>(i));
    return selection;
}

// Also printed after a usage error, so it is kept to the synopsis.
QString shortUsageText()
{
    return QStringLiteral(
        "Usage: quorvel burn IMAGE [--recorders all|DEV,...] [--copies N] [--verify|--no-verify]\n"
        "                    [--test-write] [--no-finalize] [--no-eject] [--report FILE.csv] [--json]\n"
        "       quorvel list\n"
        "       quorvel [--help|--version]\n");
}

QString usageText()
{
    // Written by hand, not derived from the parser: an option added to parseBurn needs its line
    // here and in the synopsis above.
    return shortUsageText() +
        QStringLiteral("\n"
                       "Writes one ISO image to up to eight optical recorders at once. Without arguments\n"
                       "quorvel opens its window.\n"
                       "\n"
                       "Commands:\n"
                       "  burn IMAGE          write IMAGE to the recorders' discs, with no window\n"
                       "  list                print each recorder: device, name and disc, separated by tabs\n"
                       "\n"
                       "Options of burn (the settings file gives the defaults; flags apply to this run only):\n"
                       "  --recorders LIST    all (the default), or a comma-separated list of devices\n"
                       "                      (/dev/sr0) or whole recorder names as quorvel list prints them;\n"
                       "                      may be repeated, and one device or name may hold a comma\n"
                       "  --copies N          make N copies: write each blank disc put into a chosen\n"
                       "                      recorder, eject it, wait for the next, until N are written\n"
                       "  --verify            read each written disc back and compare it with the image\n"
                       "  --no-verify         do not verify\n"
                       "  --test-write        go through the write with the laser off (not with --copies)\n"
                       "  --no-finalize       leave the disc open\n"
                       "  --no-eject          leave the tray closed after the write\n"
                       "  --report FILE.csv   write the report of the burn as CSV at the end\n"
                       "  --json              print JSON Lines events instead of status lines\n"
                       "\n"
                       "Exit status: 0 every disc (copy) written, 1 some failed, 2 bad usage, no recorder or\n"
                       "no start, 128 + signal after a signal (130 for Ctrl+C).\n"
                       "See quorvel(1) for the JSON fields.\n");
}

} // namespace cli
