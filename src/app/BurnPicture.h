#pragma once
// The picture that starts a burn. It reports the pointer entering and leaving, a press, and a
// click (press and release over the picture).

#include <QLabel>

class BurnPicture : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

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

private:
    bool m_pressed = false;
};
