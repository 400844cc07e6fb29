#pragma once
// One of the eight recorder slots of the main window. Slot n serves the n-th ticked recorder of
// a command; n is also the image ID of its job, by which engine events find it.

#include "engine/Engine.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QTreeWidgetItem;

struct TSlot {
    std::shared_ptr<engine::IDeviceX> Device;      // the open drive; empty when the slot is free
    QTreeWidgetItem* RecorderItem = nullptr;       // its row of lw_Recorders
    QTreeWidgetItem* ProgressItem = nullptr;       // its row of lw_Progress
    std::shared_ptr<engine::IDataImageX> ImageJob; // created once at start-up, never replaced
    std::atomic<bool> Busy{false};                 // written on the UI thread, read anywhere
    QString ErrorText;                             // last engine error text of the write
    std::int32_t Elapsed = 0;                      // seconds of the write
    std::atomic<bool> CancelRequested{false};      // the user cancelled this slot's write
    bool Ending = false; // its write has ended and its recorder is being released; still busy

    bool inUse() const { return Device != nullptr; }
};

inline constexpr int SlotCount = 8;
