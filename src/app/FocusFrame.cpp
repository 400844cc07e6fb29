// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/FocusFrame.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

// Does nothing without the focus; otherwise describes the widget's state to its current style,
// which draws the frame over what is already painted.
void paintFocusFrame(QWidget* widget)
{
    if (!widget->hasFocus())
        return;
    QPainter painter(widget);
    QStyleOptionFocusRect option;
    option.initFrom(widget);
    option.backgroundColor = widget->palette().color(QPalette::Window);
    widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, widget);
}
