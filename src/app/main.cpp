// Program entry: start the engine, show the main window, run until it closes.

#include "app/ProgramEntry.h"
#include "app/TerminationExit.h"
#include "app/unit_Main.h"
#include "platform/UiChannel.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    platform::UiChannel channel;

    TerminationExit terminationSignals([](int status) { QCoreApplication::exit(status); });

    QPointer<Tfrm_Main> window = createMainWindow();
    if (!window)
        return 1;
    window->show();
    const int status = QApplication::exec();
    // Normally gone by now; should the loop have ended otherwise, the window must not outlive the
    // engine's threads and the UI channel.
    delete window.data();
    return terminationSignals.exitStatus(status);
}
