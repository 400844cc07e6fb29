// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/ProgramEntry.h"

#include "app/TerminationExit.h"
#include "app/unit_Main.h"
#include "engine/Engine.h"
#include "i18n/Translate.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>

// Starts the engine and the main window, runs the event loop and works out the exit status.
// createMainWindow() reports a failed engine on stderr and in a message box, then returns null,
// which runProgram() turns into StartFailedStatus. The window takes ownership of the engine.
Tfrm_Main* createMainWindow()
{
    QString reason;
    std::unique_ptr<engine::IDVDEngineX> engine = engine::createEngine(&reason);
    if (!engine) {
        std::fprintf(stderr, "quorvel: the engine backend could not be started: %s\n", qPrintable(reason));
        std::fflush(stderr);
        platform::showMessage(
            nullptr,
            i18n::Translate(QStringLiteral("v3.0"), QStringLiteral("NoDLL"),
                            QStringLiteral("SDK library was not registered properly in your system.")) +
                QLatin1Char('\r') +
                i18n::Translate(QStringLiteral("v3.0"), QStringLiteral("Reinstall"),
                                QStringLiteral("Try to re-install the software.")),
            platform::MessageIcon::Error);
        return nullptr;
    }
    return new Tfrm_Main(std::move(engine));
}

int runProgram()
{
    TerminationExit terminationSignals([](int status) { QCoreApplication::exit(status); });

    // The pointer clears itself if the window is deleted during the loop, so the delete below then
    // does nothing.
    QPointer<Tfrm_Main> window = createMainWindow();
    if (!window)
        return StartFailedStatus;
    int startStatus = 0;
    // Connected before show(), so that a failure signalled while the window is being shown is not
    // missed.
    QObject::connect(window, &Tfrm_Main::startFailed, window, [&startStatus] { startStatus = StartFailedStatus; });
    window->show();
    const int status = QApplication::exec();
    // Normally gone by now; should the loop have ended otherwise, the window must not outlive the
    // engine's threads and the UI channel.
    delete window.data();
    // A nonzero status from the loop wins; the start failure counts only when the loop ended with
    // 0.
    return terminationSignals.exitStatus(status != 0 ? status : startStatus);
}
