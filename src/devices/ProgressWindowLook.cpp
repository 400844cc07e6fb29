// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/ProgressWindowLook.h"

#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPixmap>

namespace devices {

ProgressWindowParts buildProgressWindow(QDialog* window, QWidget* owner, const QString& picture)
{
    window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    window->setModal(true);
    window->setFixedSize(350, 64);
    if (owner)
        window->setFont(owner->font());

    ProgressWindowParts parts;
    parts.pnl_Scan = new QLabel(window);
    parts.pnl_Scan->setObjectName(QStringLiteral("pnl_Scan"));
    parts.pnl_Scan->setGeometry(0, 0, 350, 64);
    // A thin frame around the whole window; the padding keeps the text clear of the picture
    // on the left (contents margins would move the frame inwards instead).
    parts.pnl_Scan->setStyleSheet(
        QStringLiteral("QLabel#pnl_Scan { border: 1px solid palette(dark); padding-left: 48px; padding-right: 8px; }"));
    parts.pnl_Scan->setAlignment(Qt::AlignCenter);
    // Language texts are shown as written, never as markup.
    parts.pnl_Scan->setTextFormat(Qt::PlainText);
    parts.pnl_Scan->setWordWrap(true);

    parts.Image1 = new QLabel(parts.pnl_Scan);
    parts.Image1->setObjectName(QStringLiteral("Image1"));
    parts.Image1->setGeometry(16, 14, 32, 32);
    parts.Image1->setAlignment(Qt::AlignCenter);
    parts.Image1->setPixmap(QPixmap(picture));

    if (owner) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        window->move(centre.x() - 175, centre.y() - 32);
    }
    return parts;
}

} // namespace devices
