#pragma once

class Tfrm_Main;

// Starts the engine and constructs the main window (not shown yet). When the engine cannot be
// started, writes the reason to standard error, shows the two-line box without owner and
// returns nullptr.
Tfrm_Main* createMainWindow();
