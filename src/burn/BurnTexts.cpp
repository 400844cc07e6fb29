// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/BurnTexts.h"

namespace burn {

// The caller must tell nullopt from an empty string: a failed write returns errorText as it
// stands, so an empty one still counts as a text to show. The percent matters only while writing
// or verifying.
std::optional<QString> statusText(std::int32_t status, std::int16_t percent, bool testMode,
                                  const i18n::THeldTexts& texts, const QString& errorText)
{
    const QString pct = QString::number(percent) + QLatin1Char('%');
    switch (status) {
    case engine::WriteStatusWriting:
        return testMode ? QString(texts.TestWriting + QLatin1Char(' ') + pct)
                        : QString(texts.Writing + QStringLiteral("... ") + pct);
    case engine::WriteStatusVerifying: return texts.Verifying + QStringLiteral("... ") + pct;
    case engine::WriteStatusClosingTrack: return texts.ClosingTrack + QStringLiteral("...");
    case engine::WriteStatusCompleted: return texts.BurnSuccess;
    case engine::WriteStatusCancelled: return texts.Cancelled;
    case engine::WriteStatusFailed: return errorText;
    default: return std::nullopt;
    }
}

QString elapsedText(std::int32_t seconds)
{
    // The width of 2 is a minimum that pads with zeros: 75 seconds give 1 and 15, so "01:15",
    // while 100 minutes keep all three digits.
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString writeErrorText(engine::IWriteErrorX& error, const i18n::THeldTexts& texts)
{
    if (error.get_ErrorType() == engine::WriteErrorProtected)
        return texts.WriteProtected;
    // An error of this type without an inner error gives an empty text, not the outer description.
    if (error.get_ErrorType() == 1) {
        const std::shared_ptr<engine::INestedErrorX> inner = error.get_InnerError();
        return inner ? inner->get_Description() : QString();
    }
    return error.get_Description();
}

} // namespace burn
