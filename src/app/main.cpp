// SPDX-License-Identifier: GPL-2.0-or-later
// Program entry: the command line (`quorvel burn`, `list`, --help, --version) runs without a
// display; anything else starts the engine, shows the main window and runs until it closes.

#include "app/ProgramEntry.h"
#include "cli/CommandLine.h"
#include "cli/CommandRun.h"
#include "i18n/Translate.h"
#include "platform/UiChannel.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Decided before any application object exists: a QApplication would need a display.
    if (cli::wantsCommandLine(arguments)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
        platform::UiChannel channel;
        // The bytes as given: a path's text alone may name another file (cli/PathBytes.h).
        QList<QByteArray> bytes;
        for (int i = 1; i < argc; ++i)
            bytes << QByteArray(argv[i]);
        return cli::runCommandLine(bytes);
    }
    if (!cli::windowCanShow(arguments)) {
        QCoreApplication app(argc, argv);
        const QString text = i18n::Translate(
            QStringLiteral("Quorvel"), QStringLiteral("NoDisplay"),
            QStringLiteral("there is no display to show the window on (DISPLAY is not set); quorvel burn and quorvel "
                           "list work without one"));
        std::fprintf(stderr, "quorvel: %s\n", text.toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    platform::UiChannel channel;
    return runProgram();
}
