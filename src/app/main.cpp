// Program entry: start the engine, show the main window, run until it closes.

#include "app/ProgramEntry.h"
#include "app/unit_Main.h"
#include "platform/UiChannel.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    platform::UiChannel channel;

    Tfrm_Main* window = createMainWindow();
    if (!window)
        return 1;
    window->show();
    return QApplication::exec();
}
