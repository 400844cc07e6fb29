// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One run of the UI events benchmark: the real main window on the simulated engine, a series of
// burns on several recorders whose writes report progress at a fixed rate, and what the UI thread
// paid for them.

#include "Stats.h"

namespace bench {

struct RunOptions {
    int recorders = 8;   // recorders written at once (1 to 8)
    double rate = 200;   // progress events per second per recorder
    int burns = 0;       // burns in a row; 0: as many as fill `seconds` of writing
    double seconds = 10; // writing time the run aims at when `burns` is 0
    // A trial of a change to the program, made from outside: the progress list gets an item
    // delegate that works out each column's row height once instead of on every change of the
    // first row (which is what QTreeView::dataChanged asks it for).
    bool trialFixedRowHeight = false;
    // The progress list shows every status as it comes, instead of at the screen's rate (what the
    // window did before its render timer; the same run measures both ways).
    bool renderEachStatus = false;
    // A trial: the rows shown at most every this many milliseconds instead of the window's own
    // interval (0: the window's).
    int renderIntervalMs = 0;
};

// Plain numbers only: a forked run hands it to its parent through a pipe.
struct RunResult {
    bool ok = false; // every burn ended with every recorder written successfully
    int burns = 0;
    double events = 0;      // write statuses handled on the UI thread
    double endEvents = 0;   // of them, end statuses (completed, cancelled, failed)
    double wallSeconds = 0; // from the first Burn to the end of the last burn

    Summary handlerUs;         // the burn control's writeStatus, every status
    Summary progressHandlerUs; // progress statuses (writing, closing track)
    Summary endHandlerUs;      // end statuses, which run the end of a slot
    Summary handOverUs;        // engine raises the event -> the handler starts
    Summary handlerCpuUs;      // the same in the UI thread's CPU time

    // UI-thread CPU time of the whole run, less the Burn commands and less what the idle window
    // costs in the same time (the 1 ms heartbeat, the slot timers), divided by the events: it
    // adds what the handler leaves for later (painting the rows, the end of the burn, the wake-ups
    // of the channel) to the handler's own cost.
    double uiCpuPerEventUs = 0;
    double idleUiCpuPercent = 0;

    // The UI thread's event loop during the burns, in CPU time per status handled: the channel's
    // wake-ups (which run the handlers), and the repaints of the window.
    double channelPerEventUs = 0;
    double repaintPerEventUs = 0;
    double timerPerEventUs = 0; // timers: the progress list's render timer, the slots' clocks
    double otherPerEventUs = 0; // every other event (queued calls, ended threads, layouts...)
    double repaintsPerSecond = 0;
    double repaintMeanUs = 0;
    // The progress list's own paint events within those repaints, and which of its cells they
    // covered: the Status cells (the bars) and the other cells (name, time), per list paint.
    double listPaintsPerSecond = 0;
    double listPaintMeanUs = 0;
    double statusCellsPerListPaint = 0;
    double otherCellsPerListPaint = 0;
    double statusOnlyPaintsPerSecond = 0; // list paints of Status cells alone
    double statusOnlyPaintMeanUs = 0;
    double widerPaintsPerSecond = 0; // list paints that cover other cells as well
    double widerPaintMeanUs = 0;

    double longestStallMs = 0;      // longest gap between two ticks of a 1 ms UI-thread timer
    double longestStallCpuMs = 0;   // the UI thread's CPU time within that gap
    double longestBusyMs = 0;       // most CPU time the UI thread spent within any gap
    double longestBusyStatuses = 0; // statuses it handled within that gap
    int stallsOver16Ms = 0;
    int stallsOver50Ms = 0;
    // Burns whose end the window showed ("Advance", Exit enabled) while a recorder was still
    // being released or its tray opened by the end of its write.
    int burnsEndedBeforeRelease = 0;
    double burnCommandMedianMs = 0; // btn_BurnClick itself, on the UI thread
    double burnCommandMaxMs = 0;

    // How busy the machine's cores were during the burns, this run included: stalls with little
    // UI-thread CPU time in them come from other processes when this is near 100.
    double machineBusyPercent = 0;

    double startupMaxRssMiB = 0; // peak RSS when the window is up, before the run records anything
    double peakRssMiB = 0;       // peak RSS at the end of the run, the run's records included
    double recordsMiB = 0;       // the run's own records of the statuses
    double rssAfterFirstBurnMiB = 0;
    double rssAfterLastBurnMiB = 0;
};

// Creates the application, runs the burns and tears everything down. Prints problems to stderr.
RunResult runUiEvents(const RunOptions& options, int argc, char** argv);

} // namespace bench
