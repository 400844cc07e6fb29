// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A main window on the simulated engine, started as the program starts it.

#include "app/BurnPicture.h"
#include "app/unit_Main.h"
#include "engine/sim/SimEngine.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

namespace testsupport {

// The simulated engine described by the text (the format of QUORVEL_SIM_DRIVES files); null, with
// the reason as a warning, when the text is refused.
inline std::unique_ptr<engine::SimEngine> simEngine(const QByteArray& text)
{
    QString reason;
    std::unique_ptr<engine::SimEngine> engine = engine::createSimEngineFromText(text, &reason);
    if (!engine)
        qWarning("simulation text rejected: %s", qPrintable(reason));
    return engine;
}

class MainWindowFixture {
public:
    MainWindowFixture() = default;
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;
    ~MainWindowFixture()
    {
        if (window)
            delete window.data();
    }

    // Builds the engine from the simulation text, shows the window and waits until the start-up
    // sequence is over (or the window has closed itself). False when the engine did not start.
    bool start(const QByteArray& simText)
    {
        std::unique_ptr<engine::SimEngine> engine = simEngine(simText);
        if (!engine)
            return false;
        sim = engine.get();
        return start(std::unique_ptr<engine::IDVDEngineX>(std::move(engine)));
    }

    // The same with any engine (sim stays null unless it is the simulated one).
    bool start(std::unique_ptr<engine::IDVDEngineX> engine)
    {
        window = new Tfrm_Main(std::move(engine));
        window->show();
        return QTest::qWaitFor(
            [this] { return !window || (window->startupSequenceDone() && !QApplication::activeModalWidget()); }, 20000);
    }

    QTreeWidget& recorders() { return *window->lw_Recorders; }
    QTreeWidgetItem* recorderRow(int i) { return window->lw_Recorders->topLevelItem(i); }
    QTreeWidgetItem* progressRow(int i) { return window->lw_Progress->topLevelItem(i); }

    void tickOnly(std::initializer_list<int> rows)
    {
        for (int i = 0; i < window->lw_Recorders->topLevelItemCount(); ++i)
            window->lw_Recorders->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        for (int i : rows)
            window->lw_Recorders->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }

    QPointer<Tfrm_Main> window;
    engine::SimEngine* sim = nullptr; // owned by the window
};

} // namespace testsupport
