// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text from outside (a file name, a recorder's name, a drive's message) made safe for a terminal:
// a control character in a crafted name must not move the cursor, clear the screen, set the
// window's title or fake a line of its own. Controls are shown escaped, as "\e", "\n", "\r", "\t"
// or "\xHH"; everything else is left as it is.

#include <QString>

namespace platform {

QString inertText(const QString& text);

} // namespace platform
