// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/MessageBox.h"

#include <QMessageBox>

namespace platform {

namespace {
// Passes every message and question as one record through show(), which hands it to the installed
// sink, or to a real QMessageBox when the sink is empty, and returns the answer left in it. The
// sink is an unguarded global, so set it and show boxes from the same thread.
MessageSink g_messageSink;

void showReal(MessageRecord& record)
{
    QMessageBox box(record.owner);
    box.setWindowTitle(record.caption);
    QString text = record.text;
    // "a\rb" shows as two lines; a "\r\n" pair would become two breaks, leaving a blank line
    // between.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Texts come from the language file and from the system (paths, engine errors): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (record.icon) {
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    if (record.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        record.answer = box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
        return;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

MessageAnswer show(MessageRecord record)
{
    // Calling through a copy keeps the callable alive even if it replaces the global sink while it
    // runs.
    const MessageSink sink = g_messageSink;
    if (sink)
        sink(record);
    else
        showReal(record);
    return record.answer;
}
} // namespace

void showMessage(QWidget* owner, const QString& text, MessageIcon icon)
{
    show(MessageRecord{owner, MessageCaption, text, icon});
}

bool askYesNo(QWidget* owner, const QString& text, MessageIcon icon)
{
    // The answer is preset to No, so a sink that leaves the record untouched declines the
    // question.
    return show(MessageRecord{owner, MessageCaption, text, icon, MessageButtons::YesNo, MessageAnswer::No}) ==
        MessageAnswer::Yes;
}

MessageSink setMessageSink(MessageSink sink)
{
    // After the swap the parameter holds the previous sink.
    std::swap(g_messageSink, sink);
    return sink;
}

} // namespace platform
