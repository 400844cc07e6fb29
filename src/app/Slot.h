#pragma once
// One of the eight recorder slots of the main window. Slot n serves the n-th ticked recorder of
// a command; n is also the image ID of its job, by which engine events find it.

#include "burn/DiscRecord.h"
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
    std::int32_t Elapsed = 0;                      // seconds of the write
    // Set when the user cancels this slot's write. A new flag for each burn: a worker still
    // running from an earlier burn keeps looking at its own.
    std::shared_ptr<std::atomic<bool>> CancelRequested = std::make_shared<std::atomic<bool>>(false);
    bool Ending = false; // its write has ended and its recorder is being released; still busy
    burn::WriteSettings Settings;  // set at the burn start, before the worker runs
    std::uint32_t Run = 0;         // counts the burns; worker items of an earlier one are dropped
    // The window ended the slot because its write did not answer a cancel in time. The write
    // may still report under this slot's image ID; what it reports, up to its end status, is
    // dropped, even in a later burn.
    bool WriteAbandoned = false;
    std::uint32_t AbandonedRun = 0; // the burn in which it was given up

    bool inUse() const { return Device != nullptr; }
    // Its write (or disc check) is under way and has not reported its end.
    bool writing() const { return Busy.load() && !Ending; }
    bool cancelRequested() const { return CancelRequested->load(); }
    // Its row follows the write's progress: not once a cancel was asked for it, whose row then
    // keeps saying so until the end.
    bool showsProgress() const { return writing() && !cancelRequested() && ProgressItem; }
};

inline constexpr int SlotCount = 8;
