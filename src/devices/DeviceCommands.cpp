// Placeholder until refresh, eject and load land.
#include "app/unit_Main.h"

void Tfrm_Main::btn_RefreshClick() {}
void Tfrm_Main::btn_EjectClick() {}
void Tfrm_Main::btn_LoadClick() {}
