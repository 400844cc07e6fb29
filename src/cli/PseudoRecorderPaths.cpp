// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/PseudoRecorderPaths.h"

#include "cli/PathBytes.h"


namespace cli {

namespace {

constexpr char StdioDrivesVariable[] = "QUORVEL_STDIO_DRIVES";

} // namespace

PseudoRecorderPaths choosePseudoRecorderPaths(const QByteArray& variable)
{
    PseudoRecorderPaths chosen;
    for (const QByteArray& path : variable.split(':')) {
        if (!readsAsItself(path)) {
            chosen.error = QString::fromLatin1(StdioDrivesVariable) + QStringLiteral(": ") + notUtf8Text(path);
            return chosen;
        }
    }
    // The engine takes each file once, however it is named (normalisePseudoPaths).
    chosen.paths = variable;
    return chosen;
}

QString preparePseudoRecorderPaths()
{
    // Only libburn's engine has pseudo-recorders (engine/EngineFactory.cpp).
    if (qEnvironmentVariable("QUORVEL_ENGINE", QStringLiteral("libburn")) != QLatin1String("libburn") ||
        !qEnvironmentVariableIsSet(StdioDrivesVariable))
        return {};
    const QByteArray variable = qgetenv(StdioDrivesVariable);
    const PseudoRecorderPaths chosen = choosePseudoRecorderPaths(variable);
    if (!chosen.error.isEmpty())
        return chosen.error;
    if (chosen.paths != variable)
        qputenv(StdioDrivesVariable, chosen.paths);
    return {};
}

} // namespace cli
