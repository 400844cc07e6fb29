#pragma once
// The simulated engine: recorders, discs and write outcomes described by an INI file.

#include "engine/Engine.h"

namespace engine {

// Reads the simulation file; on a missing, unreadable or malformed file returns nullptr and
// sets *reason (naming the file and, for a malformed value, its line).
std::unique_ptr<IDVDEngineX> createSimEngine(const QString& simFile, QString* reason);

} // namespace engine
