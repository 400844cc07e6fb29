// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/InertText.h"

namespace platform {

QString inertText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 controls, DEL and the C1 controls, which some terminals also obey.
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        if (!control) {
            out += c;
            continue;
        }
        switch (u) {
        case 0x1B: out += QLatin1String("\\e"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default: out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace platform
