#include "app/BurnPicture.h"

#include <QMouseEvent>

void BurnPicture::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void BurnPicture::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

void BurnPicture::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    emit mousePressed();
    event->accept();
}

void BurnPicture::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
