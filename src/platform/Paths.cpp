// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Paths.h"

#include <QCoreApplication>

namespace platform {

namespace {
// An empty override means none is set, and executableDir() then falls back to the folder Qt
// reports for the application.
QString g_override;
} // namespace

QString executableDir()
{
    if (!g_override.isEmpty())
        return g_override;
    return QCoreApplication::applicationDirPath();
}

void setExecutableDirForTests(const QString& dir)
{
    g_override = dir;
}

} // namespace platform
