// Placeholder until the burn lands.
#include "app/unit_Main.h"

// Burn, cancel and write-report handlers accept their calls and change no state; only the exit
// click acts, through close().
void Tfrm_Main::btn_BurnClick() {}
void Tfrm_Main::CheckBurnFinished() {}
void Tfrm_Main::BurnerWriteStatus(const engine::WriteStatusArgs&) {}
void Tfrm_Main::BurnerWriteError(std::int32_t, const std::shared_ptr<engine::IWriteErrorX>&) {}
void Tfrm_Main::btn_CancelClick() {}
void Tfrm_Main::btn_ExitClick() { close(); }
