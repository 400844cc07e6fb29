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
    parts.pnl_Scan->setFrameStyle(QFrame::Box | QFrame::Plain);
    parts.pnl_Scan->setAlignment(Qt::AlignCenter);
    parts.pnl_Scan->setWordWrap(true);
    // Keep the text clear of the picture on the left.
    parts.pnl_Scan->setContentsMargins(48, 0, 8, 0);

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
