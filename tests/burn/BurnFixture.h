// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A started main window with an image file, and the steps of a burn as a user takes them.

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace testsupport {

// For the simulated engine's call hook: holds every thread that makes the named call until
// opened (by open(), by the destructor, or after ten seconds at most).
class CallGate {
public:
    explicit CallGate(QString call) : m_call(std::move(call)) {}
    ~CallGate() { open(); }
    CallGate(const CallGate&) = delete;
    CallGate& operator=(const CallGate&) = delete;

    void operator()(const QString& call)
    {
        if (call != m_call)
            return;
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    QString m_call;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// Every text each row of a list showed in its second column (the status of a progress row, the
// description of a recorder row), oldest first, without repeats: a text that a later one
// replaces at once is still seen.
class RowHistory {
public:
    explicit RowHistory(QTreeWidget* list)
    {
        m_connection = QObject::connect(list, &QTreeWidget::itemChanged, list, [this, list](QTreeWidgetItem* item) {
            QStringList& shown = texts[list->indexOfTopLevelItem(item)];
            if (shown.isEmpty() || shown.last() != item->text(1))
                shown << item->text(1);
        });
    }
    ~RowHistory() { QObject::disconnect(m_connection); }
    RowHistory(const RowHistory&) = delete;
    RowHistory& operator=(const RowHistory&) = delete;

    bool showed(int row, const QString& part) const
    {
        const auto it = texts.find(row);
        return it != texts.end() && !it->second.filter(part).isEmpty();
    }

    std::map<int, QStringList> texts;

private:
    QMetaObject::Connection m_connection;
};

class BurnFixture : public MainWindowFixture {
public:
    // An image of the given size, its path put into the path box.
    void useImage(qint64 bytes)
    {
        imagePath = imageDir.filePath(QStringLiteral("image.iso"));
        QFile image(imagePath);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes))
            qFatal("cannot make the test image");
        image.close();
        window->txt_Image->setText(imagePath);
    }

    bool burnEnded() const { return window->btn_Cancel->property("Tag").toInt() == 1 && window->btn_Exit->isEnabled(); }

    int icon(int row) { return Tfrm_Main::progressIcon(progressRow(row)); }
    QString status(int row) { return progressRow(row)->text(1); }
    QString time(int row) { return progressRow(row)->text(2); }
    int writesTo(int drive) const
    {
        return sim->callLog()
            .filter(QRegularExpression(QStringLiteral("^Job\\d+\\.WriteImage\\(.*,Drive%1\\)$").arg(drive)))
            .size();
    }
    bool logged(const QString& call) const { return sim->callLog().contains(call); }

    QTemporaryDir imageDir;
    QString imagePath;
};

// "[Drive0]\n<lines>\n[Drive1]\n..." for recorders that differ only in a few keys.
inline QByteArray drives(std::initializer_list<const char*> bodies)
{
    QByteArray text;
    int n = 0;
    for (const char* body : bodies) {
        text += "[Drive" + QByteArray::number(n) + "]\nName=Recorder " + QByteArray::number(n) + "\n" + body + "\n";
        ++n;
    }
    return text;
}

} // namespace testsupport
