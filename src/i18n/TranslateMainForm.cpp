// SPDX-License-Identifier: GPL-2.0-or-later
// Puts the language file's texts on the main window, once, while it is created.

#include "app/unit_Main.h"
#include "burn/BurnReport.h"
#include "i18n/Translate.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

// Puts a text on each menu, label and button named here, taking it from the language file or else
// from the English default beside it. Every tr call reads the file afresh, so a few captions are
// copied from a widget already set, which ties them to the order of the lines. It also fills
// HeldTexts and the browse filter, which are stored for later use instead of being shown here.
void Tfrm_Main::TranslateMainForm()
{
    auto tr = [](const char* section, const char* key, const char* defaultText) {
        return i18n::Translate(QLatin1String(section), QLatin1String(key), QLatin1String(defaultText));
    };
    File1->setTitle(tr("v3.0", "File", "File"));
    Options1->setText(tr("v2.3.3", "Options3", "Options..."));
    ReturntoWelcomeScreen1->setText(tr("Menus", "WelcomeScreen", "Return to Welcome Screen"));
    Exit1->setText(tr("Menus", "Exit", "Exit"));
    Help1->setTitle(tr("Menus", "Help", "Help"));
    // Has to come after Help1 is set, or it would copy the old title.
    Help2->setText(Help1->title());
    About1->setText(tr("Menus", "About", "About..."));
    Recorder1->setTitle(tr("Menus", "Recorder", "Recorder"));
    EjectDisc1->setText(tr("Menus", "Eject", "Eject Disc"));
    LoadDisc1->setText(tr("v2.1.7", "Load", "Load Disc"));
    lbl_Burn->setText(tr("v2.3.0", "Burn", "Burn"));
    // Copies the caption just set, so the menu entry and the label cannot differ.
    BurnCompilation1->setText(lbl_Burn->text());
    MakeCopies1->setText(tr("Quorvel", "MakeCopies", "Make Copies..."));
    setBurnHint(tr("Menus", "Burn", "Burn (Ctrl+B)"));
    Label1->setText(tr("Captions2", "Image", "Disc image file:"));
    Label2->setText(tr("Captions2", "SelectRec", "Recorder:"));
    btn_Browse->setText(tr("Buttons", "Browse", "Browse..."));
    btn_Options->setText(tr("v2.3.3", "Options3", "Options..."));
    btn_Refresh->setText(tr("Captions3", "Refresh", "Refresh"));
    btn_Eject->setText(tr("Menus", "Eject", "Eject Disc"));
    btn_Load->setText(tr("v2.1.7", "Load", "Load Disc"));
    // Only the description is translated; the pattern is fixed, giving "Standard ISO image file
    // (*.iso)|*.iso" by default.
    dlg_BrowseFilter = tr("Captions", "ISO", "Standard ISO image file") + QStringLiteral(" (*.iso)|*.iso");
    HeldTexts = i18n::lookUpHeldTexts();
    btn_Exit->setText(tr("Menus", "Exit", "Exit"));
    btn_SaveReport->setText(burn::saveReportButtonText());
    Label3->setText(tr("Captions4", "Progress", "Progress:"));
}
