// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The short description of the disc in a recorder, as the recorder list shows it.

#include "burn/DiscCheck.h"
#include "engine/Engine.h"

#include <QString>

#include <optional>

namespace devices {

struct DescriptionTexts {
    QString Empty = QStringLiteral("Empty");
    QString NoDisc = QStringLiteral("No disc");
    QString NotReady = QStringLiteral("Not ready");
    // The program's own: why a recorder is not ready or shows no disc, where the engine knows.
    QString InUse = QStringLiteral("Not ready (in use by another program)");
    QString TrayOpen = QStringLiteral("Tray open");
};

// Looks the texts up in the language file.
DescriptionTexts lookUpDescriptionTexts();

// The description of what a disc check saw (no engine call): the same words as describeDisc.
// finding matters only for a recorder not ready or without a disc. nullopt as describeDisc.
std::optional<QString> describeCheckedDisc(const burn::CheckedDisc& seen, const engine::DiscFinding& finding,
                                           const DescriptionTexts& texts);

// Asks the drive (engine calls, so off the UI thread). Returns nullopt when the single track's
// information cannot be read. Engine errors propagate.
std::optional<QString> describeDisc(engine::IDeviceX& device, const DescriptionTexts& texts);

} // namespace devices
