// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's auxiliary commands: the about box, the help file and the return to the
// suite's welcome screen.

#include "app/compiled.h"
#include "app/unit_Main.h"
#include "dialogs/X11ClientWindows.h"
#include "dialogs/unit_About.h"
#include "i18n/Translate.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>

using i18n::Translate;

namespace {

const QString HelpFileName = QStringLiteral("vantorix.chm");
const QString WelcomeProgramName = QStringLiteral("vantorix");
const QString WelcomeWindowClass = QStringLiteral("tfrm_Main");

QString besideExecutable(const QString& name)
{
    return QDir(platform::executableDir()).filePath(name);
}

// Restores and activates a running welcome screen. Only X11 offers a list of other programs'
// windows; elsewhere (Wayland, offscreen) nothing is found.
bool bringUpRunningWelcomeScreen()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11App = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11App || !x11App->display())
        return false;
    const x11::ClientWindows windows(x11::displayName(x11App->display()));
    const x11::WindowId welcome = windows.find(WelcomeWindowClass, compiled::ProductTitle);
    if (welcome == 0)
        return false;
    windows.restoreAndActivate(welcome);
    return true;
}

} // namespace

void Tfrm_Main::About1Click()
{
    Tfrm_About about(this);
    about.exec();
}

void Tfrm_Main::Help2Click()
{
    const QString help = besideExecutable(HelpFileName);
    if (QFileInfo(help).isFile()) {
        platform::openWithDesktop(QUrl::fromLocalFile(help));
        return;
    }
    platform::showMessage(this,
                          Translate(QStringLiteral("Trial"), QStringLiteral("Chm"),
                                    QStringLiteral("The compiled help (.chm) file could not be found.")) +
                              QLatin1Char('\r') +
                              Translate(QStringLiteral("Trial"), QStringLiteral("Reinstalled"),
                                        QStringLiteral("The program must be reinstalled in order to access the help.")),
                          platform::MessageIcon::Warning);
}

void Tfrm_Main::ReturntoWelcomeScreen1Click()
{
    if (!mayLeaveDuringBurn())
        return;
    if (!bringUpRunningWelcomeScreen()) {
        const QString program = besideExecutable(WelcomeProgramName);
        if (QFileInfo(program).isFile()) {
            platform::startProgram(program);
        } else {
            platform::showMessage(this,
                                  Translate(QStringLiteral("Messages"), QStringLiteral("Welcome"),
                                            QStringLiteral("Unable to launch the Welcome Screen.")),
                                  platform::MessageIcon::Warning);
            // Stopping every recorder would leave the user with neither the burn nor the
            // welcome screen.
            if (anySlotBusy())
                return;
        }
    }
    closeByCommand();
}
