// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Finding the recorders: every drive the engine lists that can write, with its disc, in the
// engine's order. The recorder list of the window and the command line's list both come from it.

#include "devices/DiscDescription.h"
#include "engine/Engine.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace devices {

struct FoundRecorder {
    std::shared_ptr<engine::IDeviceX> device;
    QString name;                // "MODEL (device)"
    std::int32_t index = 0;      // get_DeviceIndex; its low 16 bits are GetDevice's index
    std::optional<QString> disc; // nullopt: the disc's track could not be read
};

// The device of a recorder's name: "MODEL (device)" -> "device"; the whole name when it ends in
// no "(...)".
QString deviceOfRecorderName(const QString& recorderName);

// Asks the engine (engine calls: off the UI thread in a window). Scans once; when that finds no
// recorder, scans again with the engine's full search. found is called for each recorder as it
// is found. Returns how many were found. Engine errors propagate, with the recorders found so far
// reported.
int scanRecorders(engine::IDVDEngineX& engine, const DescriptionTexts& texts,
                  const std::function<void(const FoundRecorder&)>& found);

} // namespace devices
