// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/LinkLabel.h"

#include "app/FocusFrame.h"

#include <QKeyEvent>
#include <QMouseEvent>

// Turns a left click or Space into the clicked signal; m_pressed carries the press over to the
// release.
LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared on any release, so a later one needs its own press.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space) {
        QLabel::keyPressEvent(event); // unhandled: Enter and Esc reach the dialog's buttons
        return;
    }
    // Holding Space down emits one click; the repeats are accepted but do nothing.
    if (!event->isAutoRepeat())
        emit clicked();
    event->accept();
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    // The label paints first so that the frame lies on top.
    QLabel::paintEvent(event);
    paintFocusFrame(this);
}
