// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's arguments: which way it goes (the window or the command line), and what a
// `quorvel burn` or `quorvel list` asks for. Plain functions, no engine and no output: the command
// run (CommandRun.h) acts on what they return.

#include "burn/DiscRecord.h"
#include "settings/BurnSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cli {

enum class Command { Window, Burn, List, Help, Version };

// What `quorvel burn` asks for. A flag that is not given leaves the setting of the settings file.
struct BurnRequest {
    QString image;
    // Each --recorders value as given: a comma-separated list, or one device path or name whole
    // (which may hold a comma); empty: every recorder.
    QStringList recorders;
    int copies = 0; // 0: one burn on the discs now in the recorders
    std::optional<bool> verify;
    bool testWrite = false;
    bool noFinalize = false;
    bool noEject = false;
    QString report; // --report: the CSV file to write at the end; empty: none
    bool json = false;
};

struct CommandLine {
    Command command = Command::Window;
    BurnRequest burn;
};

// A command line, or why the arguments are no usable one (one line, without the program's name).
struct ParsedCommandLine {
    std::optional<CommandLine> line;
    QString error;
};

// Whether the arguments (without the program's name) are for the command line: a first argument
// "burn", "list", "--help", "-h", "--version", or any other word or option that is not one of
// Qt's (which is then bad usage). No argument, or Qt's own options such as -platform, start the
// window.
bool wantsCommandLine(const QStringList& arguments);

// Whether the window has somewhere to show: a display (DISPLAY, WAYLAND_DISPLAY) or a platform
// chosen by QT_QPA_PLATFORM or -platform. Without one Qt would abort the program.
bool windowCanShow(const QStringList& arguments);

// Reads the arguments (without the program's name). A burn's image must be a regular file and
// the folder of --report must exist, so that a mistyped path fails before any disc is touched.
ParsedCommandLine parseCommandLine(const QStringList& arguments);
// The same from the arguments' bytes as the program got them: an argument that does not read as
// UTF-8 (PathBytes.h) is refused, since its text would name another file.
ParsedCommandLine parseCommandLine(const QList<QByteArray>& arguments);

// Whether the arguments ask for help or the version (which no other argument makes a mistake).
bool asksForHelp(const QStringList& arguments);
// Whether the arguments are a burn that asks for JSON Lines, whatever else is wrong with them: its
// usage errors end the output with an end event too.
bool asksForJson(const QStringList& arguments);

// The settings of this run: the file's, with the request's flags over them.
burn::WriteSettings writeSettings(const settings::TBurnSettings& fileSettings, const BurnRequest& request);

// Why the run must not start with these settings, or an empty text. A test write leaves the disc
// blank, so copies of test writes would count discs that hold nothing (and the file a test write
// creates on a pseudo-recorder would be taken for the next blank disc).
QString refusalOfSettings(const BurnRequest& request, const burn::WriteSettings& settings);

// Which of the recorders (their names "MODEL (device)", in the engine's order) the --recorders
// values choose. A value that names a recorder whole is taken whole (a name or path with a comma);
// any other is a comma-separated list. Each entry names a recorder by its whole name or its device:
// the device as written, or another path to the same file (a link, a relative path). No value
// chooses every one. Positions in the engine's order, each once; empty with error set when an
// entry names no recorder.
struct RecorderSelection {
    std::vector<int> chosen;
    QString error;
};
RecorderSelection selectRecorders(const QStringList& recorderNames, const QStringList& wanted);

// The usage text of --help, and its first lines for a usage error.
QString usageText();
QString shortUsageText();

} // namespace cli
