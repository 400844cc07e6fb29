// Placeholder until the settings file and options dialog land.
#include "app/unit_Main.h"

void Tfrm_Main::LoadSettings() {}
void Tfrm_Main::SaveSettings() {}
void Tfrm_Main::Options1Click() {}
