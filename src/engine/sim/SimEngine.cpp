// Placeholder until the simulated engine lands.
#include "engine/sim/SimEngine.h"

namespace engine {

std::unique_ptr<IDVDEngineX> createSimEngine(const QString&, QString* reason)
{
    if (reason)
        *reason = QStringLiteral("the simulated engine is not built yet");
    return nullptr;
}

} // namespace engine
