// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/Engine.h"
#include "engine/libburn/LibburnEngine.h"
#include "engine/sim/SimEngine.h"
#include "platform/InertText.h"

#include <QDebug>
#include <QFile>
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
        // Paths are bytes: one that does not read as UTF-8 would be turned into another name
        // (U+FFFD in place of its bytes), and another file written. It is left out, and said.
        // (The command line refuses it before it gets here.)
        QStringList drives;
        for (const QByteArray& path : qgetenv("QUORVEL_STDIO_DRIVES").split(':')) {
            if (path.isEmpty())
                continue;
            const QString decoded = QFile::decodeName(path);
            if (QFile::encodeName(decoded) == path)
                drives << decoded;
            else
                qWarning().noquote() << "quorvel: QUORVEL_STDIO_DRIVES: left out a path that is not valid UTF-8:"
                                     << platform::inertText(decoded);
        }
        return createLibburnEngine(drives, reason);
    }
    if (reason)
        *reason = QStringLiteral("unknown engine \"%1\" in QUORVEL_ENGINE (use libburn or sim)").arg(name);
    return nullptr;
}

} // namespace engine
