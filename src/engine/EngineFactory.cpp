// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/Engine.h"
#include "engine/libburn/LibburnEngine.h"
#include "engine/sim/SimEngine.h"

#include <QString>
#include <QStringList>

#include <cstdlib>

namespace engine {

std::unique_ptr<IDVDEngineX> createEngine(QString* reason)
{
    const QString name = qEnvironmentVariable("QUORVEL_ENGINE", QStringLiteral("libburn"));
    if (name == QLatin1String("sim"))
        return createSimEngine(qEnvironmentVariable("QUORVEL_SIM_DRIVES"), reason);
    if (name == QLatin1String("libburn")) {
        const QString drives = qEnvironmentVariable("QUORVEL_STDIO_DRIVES");
        return createLibburnEngine(drives.split(QLatin1Char(':'), Qt::SkipEmptyParts), reason);
    }
    if (reason)
        *reason = QStringLiteral("unknown engine \"%1\" in QUORVEL_ENGINE (use libburn or sim)").arg(name);
    return nullptr;
}

} // namespace engine
