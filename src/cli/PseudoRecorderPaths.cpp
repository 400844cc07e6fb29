// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/PseudoRecorderPaths.h"

#include "cli/PathBytes.h"

namespace cli {

namespace {

constexpr char StdioDrivesVariable[] = "QUORVEL_STDIO_DRIVES";

} // namespace

QString pseudoRecorderPathsRefusal(const QByteArray& variable)
{
    // The first bad path ends the search, so the message names one path only. An empty value
    // splits into a single empty path, which passes.
    for (const QByteArray& path : variable.split(':'))
        if (!readsAsItself(path))
            return QString::fromLatin1(StdioDrivesVariable) + QStringLiteral(": ") + notUtf8Text(path);
    return {};
}

QString checkPseudoRecorderPaths()
{
    // Only libburn's engine has pseudo-recorders (engine/EngineFactory.cpp).
    if (qEnvironmentVariable("QUORVEL_ENGINE", QStringLiteral("libburn")) != QLatin1String("libburn"))
        return {};
    // An unset variable reads as empty and so gives no refusal. An unset QUORVEL_ENGINE counts as
    // libburn above.
    return pseudoRecorderPathsRefusal(qgetenv(StdioDrivesVariable));
}

} // namespace cli
