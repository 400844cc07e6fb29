// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One of the eight recorder slots of the main window. Slot n serves the n-th ticked recorder of
// a command; n is also the image ID of its job, by which engine events find it. The course of a
// burn on the slot is the burn control's (burn/BurnControl.h); the slot ties it to the window.

#include "engine/Engine.h"

#include <cstdint>
#include <memory>

class QTreeWidgetItem;

struct TSlot {
    std::shared_ptr<engine::IDeviceX> Device; // the open drive; empty when the slot is free
    QTreeWidgetItem* RecorderItem = nullptr;  // its row of lw_Recorders
    QTreeWidgetItem* ProgressItem = nullptr;  // its row of lw_Progress
    std::int32_t Elapsed = 0;                 // seconds of the write

    bool inUse() const { return Device != nullptr; }
};

inline constexpr int SlotCount = 8;
