// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A label that behaves as a link: it reports a click (press and release over it), and Tab reaches
// it so that Space follows it from the keyboard. Enter stays with the dialog's default button.

#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};
