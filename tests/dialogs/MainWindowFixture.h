#pragma once
// The main window on the fake engine, started and past its start-up sequence, and a recorder
// of what would have been opened or started through the desktop.

#include "FakeEngine.h"

#include "app/unit_Main.h"
#include "platform/Shell.h"

#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <vector>

namespace testsupport {

class ShellRecorder {
public:
    ShellRecorder() { platform::setShellSink([this](const platform::ShellRequest& r) { requests.push_back(r); }); }
    ~ShellRecorder() { platform::setShellSink({}); }
    ShellRecorder(const ShellRecorder&) = delete;
    ShellRecorder& operator=(const ShellRecorder&) = delete;
    std::vector<platform::ShellRequest> requests;
};

// The window deletes itself when it closes; the pointer turns null then. Returns null when
// the start-up did not end with a recorder in the list.
inline QPointer<Tfrm_Main> startMainWindow()
{
    QPointer<Tfrm_Main> window = new Tfrm_Main(std::make_unique<FakeEngine>());
    window->show();
    const bool started = QTest::qWaitFor([&window] { return window && window->startupSequenceDone(); });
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
