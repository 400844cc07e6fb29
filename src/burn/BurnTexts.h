// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Texts of the progress rows.

#include "engine/Engine.h"
#include "i18n/HeldTexts.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace burn {

// The Status cell for a progress or end code; nullopt for codes that change nothing.
// errorText is what the write's error event stored (shown for a failed write).
std::optional<QString> statusText(std::int32_t status, std::int16_t percent, bool testMode,
                                  const i18n::THeldTexts& texts, const QString& errorText);

// "mm:ss", minutes not limited: 59 -> "00:59", 60 -> "01:00", 6000 -> "100:00".
QString elapsedText(std::int32_t seconds);

// The text of a write error: the inner error's description when the type is 1, the program's own
// words for a write-protected disc (type 2).
QString writeErrorText(engine::IWriteErrorX& error, const i18n::THeldTexts& texts);

} // namespace burn
