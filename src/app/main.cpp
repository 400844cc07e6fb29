// Program entry: start the engine, show the main window, run until it closes.

#include "app/ProgramEntry.h"
#include "platform/UiChannel.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    platform::UiChannel channel;
    return runProgram();
}
