// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The main window on one simulated recorder without a disc, started and past its start-up sequence.

#include "MainWindowFixture.h"
#include "ShellRecorder.h"

#include "app/unit_Main.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

namespace testsupport {

// The window deletes itself when it closes; the pointer turns null then. Returns null when
// the start-up did not end with a recorder in the list. The waits are as long as the main fixture's:
// a sanitizer build on a busy machine (other tests, the next build compiling) can take more than
// Qt's default five seconds to start the window or to activate it on the X server.
inline QPointer<Tfrm_Main> startMainWindow()
{
    constexpr int kStartMs = 20000;
    QPointer<Tfrm_Main> window = new Tfrm_Main(simEngine("[Drive0]\nMediaType=0\n"));
    window->show();
    const bool started = QTest::qWaitFor(
        [&window] { return window && window->startupSequenceDone() && !QApplication::activeModalWidget(); }, kStartMs);
    if (!started || !window || window->lw_Recorders->topLevelItemCount() != 1) {
        delete window;
        return nullptr;
    }
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, kStartMs)) {
        delete window;
        return nullptr;
    }
    return window;
}

} // namespace testsupport
