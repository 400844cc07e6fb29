// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The body of a recorder slot's worker thread: checks the drive and its disc, configures the
// slot's job and starts the write. Widget-free: it reports through callbacks, which it calls on
// its own thread (the caller hands them to the UI thread through the UI channel).

#include "burn/DiscCheck.h"
#include "burn/DiscRecord.h"
#include "devices/DiscDescription.h"
#include "engine/Engine.h"
#include "i18n/HeldTexts.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace burn {

// What a worker takes along from the burn start. It must not look at the slot itself, which a
// later burn may have taken over while the worker still waits for its recorder.
struct WriteOrder {
    int slot = 0; // 1..8, the job's image ID
    std::uint32_t run = 0;
    WriteSettings settings;
    std::shared_ptr<const std::atomic<bool>> cancelled;
    std::shared_ptr<engine::IDeviceX> device;
    std::shared_ptr<engine::IDataImageX> job;
    QString imagePath;
    double imageBytes = 0;
    devices::DescriptionTexts descriptions; // to name the disc the check finds
};

struct WorkerReports {
    std::function<void()> checking;
    std::function<void(std::int64_t freeBytes, const QString& discType)> discChecked;
    std::function<void()> writeStarting;
    // The slot ends without a write: its text, icon and outcome, and for a refused disc why
    // (DiscVerdict::Fit otherwise).
    std::function<void(const QString& text, int icon, Outcome outcome, DiscVerdict verdict)> endedWithoutWrite;
};

// Runs on the worker thread; never throws.
void runWriteWorker(const WriteOrder& order, const i18n::THeldTexts& texts, const WorkerReports& reports);

// A written disc comes out of the recorder when the settings ask for it; a test write and a
// failed or cancelled one stay in.
bool opensTrayAfterWrite(std::int32_t endStatus, const WriteSettings& settings);

// The end of a slot's write, off the UI thread (it can take seconds on a real drive): opens the
// tray, which lets the recorder go as well, on the drive as the write left it, or releases the
// recorder. Returns the text of a tray that did not open, which the row adds (the operator waits
// for the disc); a failing release is not the user's concern. Never throws.
QString releaseAfterWrite(engine::IDeviceX& device, bool openTray);

} // namespace burn
