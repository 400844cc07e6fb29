// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The picture that starts a burn. It reports the pointer entering and leaving, a press, and a
// click (press and release over the picture, Space or Enter while it has the focus, or the press
// action of a screen reader, to which it is a push button).

#include <QLabel>

class BurnPicture : public QLabel {
    Q_OBJECT
public:
    explicit BurnPicture(QWidget* parent = nullptr);

    // What a click does, for the keyboard and for assistive technology.
    void press() { emit clicked(); }

signals:
    void mouseEntered();
    void mouseLeft();
    void mousePressed();
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};
