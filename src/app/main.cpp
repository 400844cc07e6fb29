// Program entry: start the engine, show the main window, run until it closes.

#include "app/ProgramEntry.h"
#include "app/unit_Main.h"
#include "engine/TerminationSignals.h"
#include "platform/UiChannel.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    platform::UiChannel channel;

    // SIGINT or SIGTERM during a burn: the engine cancels the writes and waits for them to end;
    // then the window closes as by File > Exit (the settings are saved) and the program ends.
    engine::TerminationSignalHandling terminationSignals([](int signal) {
        platform::post([signal] {
            if (frm_Main)
                frm_Main->closeByCommand();
            QCoreApplication::exit(128 + signal);
        });
    });

    QPointer<Tfrm_Main> window = createMainWindow();
    if (!window)
        return 1;
    window->show();
    const int status = QApplication::exec();
    // A signal may end the loop before the window has gone; it must not outlive the engine's
    // threads and the UI channel.
    delete window.data();
    return status;
}
