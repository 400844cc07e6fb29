// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Display names of the engine's media type codes.

#include <QString>

#include <cstdint>

namespace devices {

// Code 0 gives noDiscText (the language file's "No disc"); 1-16 and 255 have fixed names; any
// other code gives an empty text.
QString MediaTypeName(std::int16_t code, const QString& noDiscText);

} // namespace devices
