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
// the start-up did not end with a recorder in the list.
inline QPointer<Tfrm_Main> startMainWindow()
{
    QPointer<Tfrm_Main> window = new Tfrm_Main(simEngine("[Drive0]\nMediaType=0\n"));
    window->show();
    const bool started = QTest::qWaitFor(
        [&window] { return window && window->startupSequenceDone() && !QApplication::activeModalWidget(); });
    if (!started || !window || window->lw_Recorders->topLevelItemCount() != 1) {
        delete window;
        return nullptr;
    }
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        delete window;
        return nullptr;
    }
    return window;
}

} // namespace testsupport
