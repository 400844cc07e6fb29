// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class Tfrm_Main;

// Starts the engine and constructs the main window (not shown yet). When the engine cannot be
// started, writes the reason to standard error, shows the two-line box without owner and
// returns nullptr.
Tfrm_Main* createMainWindow();

// Exit status of a start-up that could not go on: no engine, no recorder, no image-writing jobs.
inline constexpr int StartFailedStatus = 1;

// The program from the start of the engine to the end of the event loop, with the termination
// signals handled; returns the program's exit status. Needs the QApplication and the UI channel.
int runProgram();
