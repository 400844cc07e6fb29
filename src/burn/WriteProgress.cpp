// SPDX-License-Identifier: GPL-2.0-or-later
// The elapsed time of each slot's write.

#include "app/unit_Main.h"
#include "burn/BurnTexts.h"

#include <QTimer>
#include <QTreeWidget>

// Counts a slot's elapsed time in timer ticks: Started zeroes the count and starts the slot's
// timer, Timer_Timer adds one per tick, and phases from Ending on stop it, leaving the last time
// shown.
void Tfrm_Main::followPhase(int k, burn::Phase phase)
{
    QTimer* timer = Timer.at(static_cast<std::size_t>(k - 1));
    if (phase == burn::Phase::Started) {
        slot(k).Elapsed = 0;
        setProgressText(slot(k).ProgressItem, 2, burn::elapsedText(0));
        timer->start();
    } else if (phase >= burn::Phase::Ending) {
        timer->stop();
    }
}

void Tfrm_Main::Timer_Timer(int k)
{
    TSlot& s = slot(k);
    ++s.Elapsed;
    setProgressText(s.ProgressItem, 2, burn::elapsedText(s.Elapsed));
}
