// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the program looks for the files that lie beside it (language file, help file, the
// welcome program). Tests point it at a folder of their own.

#include <QString>

namespace platform {

QString executableDir();
// Test seam: an empty path restores the real folder. Set it before any worker runs.
void setExecutableDirForTests(const QString& dir);

} // namespace platform
