// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's logging categories. A failure that is caught and gone past (a recorder that was
// not released, a cancel the engine refused) is logged here rather than swallowed: at debug level
// when the row or a box already tells the user (off unless asked for), at warning level when
// nothing else would (on by default, on standard error). QT_LOGGING_RULES switches them, e.g.
//   QT_LOGGING_RULES="quorvel.*.debug=true" quorvel

#include <QLoggingCategory>

namespace platform {
// The engines: calls into a backend that failed and were let go.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
// The course of a burn: releases, trays and cancels around a write.
Q_DECLARE_LOGGING_CATEGORY(lcBurn)
// The user-interface thread's queue of work from other threads.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
} // namespace platform
