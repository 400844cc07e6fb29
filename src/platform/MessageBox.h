#pragma once
// The one message-box helper. Every box is captioned "Vantorix". Texts join their lines with a
// single carriage return; the box shows it as a line break. Tests replace the sink to record
// boxes instead of showing them.

#include <QString>

#include <functional>

class QWidget;

namespace platform {

enum class MessageIcon { Error, Warning, Information };

struct MessageRecord {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Error;
};

inline const QString MessageCaption = QStringLiteral("Vantorix");

// Shows a modal box with one OK button and returns when it is dismissed.
void showMessage(QWidget* owner, const QString& text, MessageIcon icon);

using MessageSink = std::function<void(const MessageRecord&)>;
// Replaces how boxes are shown; an empty sink restores real boxes. Returns the previous one.
MessageSink setMessageSink(MessageSink sink);

} // namespace platform
