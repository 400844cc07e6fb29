// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The focus frame of a control drawn by a plain label (a link, a picture button): labels draw
// none of their own, and a keyboard user must see where the focus is.

class QWidget;

// Draws the style's focus frame over the widget when it has the focus; call it at the end of
// its paintEvent.
void paintFocusFrame(QWidget* widget);
