// Placeholder until the libburn engine lands.
#include "engine/libburn/LibburnEngine.h"

namespace engine {

std::unique_ptr<IDVDEngineX> createLibburnEngine(const QStringList&, QString* reason)
{
    if (reason)
        *reason = QStringLiteral("the libburn engine is not built yet");
    return nullptr;
}

} // namespace engine
