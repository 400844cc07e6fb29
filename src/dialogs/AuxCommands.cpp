// Placeholder until the about box, help and welcome screen land.
#include "app/unit_Main.h"

void Tfrm_Main::About1Click() {}
void Tfrm_Main::Help2Click() {}
void Tfrm_Main::ReturntoWelcomeScreen1Click() { close(); }
