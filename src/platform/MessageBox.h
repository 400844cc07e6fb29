// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one message-box helper. Every box is captioned "Vantorix". Texts join their lines with a
// single carriage return; the box shows it as a line break. Tests replace the sink to record
// boxes instead of showing them.

#include <QString>

#include <functional>

class QWidget;

namespace platform {

enum class MessageIcon { Error, Warning, Information };

// A box with one OK button, or a question with Yes and No.
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRecord {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Error;
    MessageButtons buttons = MessageButtons::Ok;
    // The button pressed; a sink may set it, else the box's default button counts (OK, or No
    // for a question).
    MessageAnswer answer = MessageAnswer::Ok;
};

inline const QString MessageCaption = QStringLiteral("Vantorix");

// Shows a modal box with one OK button and returns when it is dismissed.
void showMessage(QWidget* owner, const QString& text, MessageIcon icon);

// Shows a modal question with Yes and No, No the default (Escape and closing the box also
// answer No); true for Yes.
bool askYesNo(QWidget* owner, const QString& text, MessageIcon icon);

// A sink may answer a question by setting the record's answer.
using MessageSink = std::function<void(MessageRecord&)>;
// Replaces how boxes are shown; an empty sink restores real boxes. Returns the previous one.
MessageSink setMessageSink(MessageSink sink);

} // namespace platform
