// SPDX-License-Identifier: GPL-2.0-or-later
// The Refresh, Eject and Load commands of the main window.

#include "app/unit_Main.h"
#include "devices/DeviceWorkWindow.h"
#include "i18n/Translate.h"
#include "platform/MessageBox.h"

namespace {

// Runs one window over the ticked recorders. Returns false when nothing ran.
bool runOnTickedRecorders(Tfrm_Main* main, std::unique_ptr<DeviceWorkWindow> (*create)(Tfrm_Main*))
{
    // A running burn owns the slots and its recorders' trays: leave it alone.
    if (main->anySlotBusy()) {
        main->warnBurnRunning();
        return false;
    }
    if (main->CountCheckedRecorders() == 0) {
        platform::showMessage(main,
                              i18n::Translate(QStringLiteral("Captions4"), QStringLiteral("SelectRecorder"),
                                              QStringLiteral("Select at least one recorder.")),
                              platform::MessageIcon::Warning);
        return false;
    }
    try {
        main->AssignSlots();
    } catch (const engine::EngineError& e) {
        main->ClearSlots();
        platform::showMessage(main, e.text(), platform::MessageIcon::Error);
        return false;
    }
    main->beginCommandWindow();
    {
        std::unique_ptr<DeviceWorkWindow> window = create(main);
        window->exec();
    }
    main->ClearSlots();
    return !main->endCommandWindow();
}

} // namespace

void Tfrm_Main::warnBurnRunning()
{
    platform::showMessage(this,
                          i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("BurnRunning"),
                                          QStringLiteral("Please wait until the burn process has ended.")),
                          platform::MessageIcon::Warning);
}

void Tfrm_Main::btn_RefreshClick()
{
    runOnTickedRecorders(this, devices::createRefreshWindow);
}

void Tfrm_Main::btn_EjectClick()
{
    if (runOnTickedRecorders(this, devices::createEjectWindow))
        btn_RefreshClick();
}

void Tfrm_Main::btn_LoadClick()
{
    if (runOnTickedRecorders(this, devices::createLoadWindow))
        btn_RefreshClick();
}
