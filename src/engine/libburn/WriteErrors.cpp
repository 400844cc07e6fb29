// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/libburn/WriteErrors.h"

#include <QRegularExpression>

namespace engine::lb {

std::shared_ptr<IWriteErrorX> WriteError::own(const QString& text)
{
    return std::shared_ptr<IWriteErrorX>(new WriteError(0, text, std::make_shared<NestedError>(text)));
}

std::shared_ptr<IWriteErrorX> WriteError::fromLibburn(const QString& outer, const QString& libburnText)
{
    // Sense key 7 (data protect) with ASC 27h: every kind of write protection, the disc's own
    // (a cartridge's tab), the drive's or the software's.
    static const QRegularExpression writeProtected(QStringLiteral("\\[7 27 [0-9A-Fa-f]{2}\\]"));
    const std::int32_t type = libburnText.contains(writeProtected) ? WriteErrorProtected : 1;
    return std::shared_ptr<IWriteErrorX>(new WriteError(type, outer, std::make_shared<NestedError>(libburnText)));
}

} // namespace engine::lb
