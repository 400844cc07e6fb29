#include "platform/MessageBox.h"

#include <QMessageBox>

namespace platform {

namespace {
MessageSink g_sink;

void showReal(const MessageRecord& record)
{
    QMessageBox box(record.owner);
    box.setWindowTitle(record.caption);
    QString text = record.text;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Texts come from the language file and from the system (paths, engine errors): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (record.icon) {
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
} // namespace

void showMessage(QWidget* owner, const QString& text, MessageIcon icon)
{
    const MessageRecord record{owner, MessageCaption, text, icon};
    MessageSink sink;
    {
        sink = g_sink;
    }
    if (sink)
        sink(record);
    else
        showReal(record);
}

MessageSink setMessageSink(MessageSink sink)
{
    std::swap(g_sink, sink);
    return sink;
}

} // namespace platform
