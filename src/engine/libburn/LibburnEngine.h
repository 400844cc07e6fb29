#pragma once
// The real engine on libburn: the machine's optical recorders plus one file-backed
// pseudo-recorder for each path given.

#include "engine/Engine.h"

#include <QStringList>

namespace engine {

// On failure (libburn cannot start) returns nullptr and sets *reason.
std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList& stdioPaths, QString* reason);

} // namespace engine
