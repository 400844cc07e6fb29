// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Logging.h"

namespace platform {
// Each category starts at warning level, so debug and info messages are dropped unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcEngine, "quorvel.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBurn, "quorvel.burn", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "quorvel.ui", QtWarningMsg)
} // namespace platform
