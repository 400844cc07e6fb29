// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Build constants.

#include <QString>

#include <cstdint>

namespace compiled {

// Keeps product texts and build numbers inline, so including files share one definition; the main
// window's title ends with ProductTitle.
inline const QString ProductVersion = QStringLiteral("5.1");
inline constexpr std::uint16_t BuildDay = 6;
inline constexpr std::uint16_t BuildMonth = 8;
inline constexpr std::uint16_t BuildYear = 2012;
inline const QString ProductTitle = QStringLiteral("Vantorix Professional");

} // namespace compiled
