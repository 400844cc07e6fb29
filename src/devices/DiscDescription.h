// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The short description of the disc in a recorder, as the recorder list shows it.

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

// Asks the drive (engine calls, so off the UI thread). Returns nullopt when the single track's
// information cannot be read. Engine errors propagate.
std::optional<QString> describeDisc(engine::IDeviceX& device, const DescriptionTexts& texts);

} // namespace devices
