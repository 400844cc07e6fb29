// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/BurnPicture.h"

#include "app/FocusFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// A push button to screen readers, named by the widget's accessible name.
class BurnPictureAccessible : public QAccessibleWidget {
public:
    explicit BurnPictureAccessible(BurnPicture* picture) : QAccessibleWidget(picture, QAccessible::Button) {}

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    // The press action goes through press(), so it emits clicked() without mousePressed(); other
    // actions, such as setting the focus, are left to the base class.
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<BurnPicture*>(widget())->press();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt calls this with the class name of an object that needs an interface. The name match is what
// makes the cast valid, and null leaves the object to other factories.
QAccessibleInterface* accessibleBurnPicture(const QString& className, QObject* object)
{
    if (className == QLatin1String("BurnPicture") && object && object->isWidgetType())
        return new BurnPictureAccessible(static_cast<BurnPicture*>(object));
    return nullptr;
}

} // namespace

BurnPicture::BurnPicture(QWidget* parent) : QLabel(parent)
{
    // The static's initialiser runs once, with the first picture, so further pictures do not
    // install the factory again.
    [[maybe_unused]] static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleBurnPicture);
        return true;
    }();
    // A label takes no focus by default; this lets Tab reach the picture, while a mouse click does
    // not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
}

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
    // Pressing, dragging off the picture and releasing gives mousePressed() but no clicked().
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void BurnPicture::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Enter on the numeric keypad carries KeypadModifier, so it has to be let through; Ctrl+Enter,
    // for one, goes on to the label.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            press();
            return;
        }
    }
    QLabel::keyPressEvent(event);
}

void BurnPicture::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    paintFocusFrame(this);
}
