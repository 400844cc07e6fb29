// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's settings handlers: load at creation, save at every close request, and the
// options command.

#include "app/unit_Main.h"
#include "settings/unit_Options.h"

#include <QPointer>

void Tfrm_Main::LoadSettings()
{
    FiledBurnSettings = settings::loadSettingsFile(BurnSettings, settings::settingsFilePath());
}

void Tfrm_Main::SaveSettings()
{
    // A failed save is shown but never keeps the window open: the settings are lost, the
    // old file is not.
    QString error;
    if (!settings::saveSettingsFile(BurnSettings, settings::settingsFilePath(), &error, &FiledBurnSettings))
        reportError(error);
}

void Tfrm_Main::Options1Click()
{
    QPointer<Tfrm_Options> dialog = new Tfrm_Options(this);
    dialog->exec();
    // The dialog deletes itself when it closes; this covers a dialog that never closed.
    delete dialog.data();
}
