// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/WriteErrors.h"

namespace engine::lb {

std::shared_ptr<IWriteErrorX> WriteError::own(const QString& text)
{
    return std::shared_ptr<IWriteErrorX>(new WriteError(0, text, std::make_shared<NestedError>(text)));
}

std::shared_ptr<IWriteErrorX> WriteError::fromLibburn(const QString& outer, const QString& libburnText)
{
    return std::shared_ptr<IWriteErrorX>(new WriteError(1, outer, std::make_shared<NestedError>(libburnText)));
}

} // namespace engine::lb
