// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/DeviceWorkWindow.h"

#include "app/unit_Main.h"
#include "devices/ProgressWindowLook.h"
#include "platform/UiChannel.h"

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

DeviceWorkWindow::DeviceWorkWindow(Tfrm_Main* owner, const char* objectName, const QString& picture,
                                   const QString& caption, SlotWork work)
    : QDialog(owner), m_main(owner), m_work(std::move(work))
{
    setObjectName(QLatin1String(objectName));
    const auto parts = devices::buildProgressWindow(this, owner, picture);
    pnl_Scan = parts.pnl_Scan;
    Image1 = parts.Image1;
    pnl_Scan->setText(caption);

    tmr_Scan = new QTimer(this);
    tmr_Scan->setObjectName(QStringLiteral("tmr_Scan"));
    tmr_Scan->setInterval(1);
    tmr_Scan->setSingleShot(true);
    connect(tmr_Scan, &QTimer::timeout, this, [this] { StartWorkers(); });
    tmr_Refresh = new QTimer(this);
    tmr_Refresh->setObjectName(QStringLiteral("tmr_Refresh"));
    tmr_Refresh->setInterval(500);
    connect(tmr_Refresh, &QTimer::timeout, this, [this] { update(); });
    tmr_Refresh->start();
    for (auto& done : m_done)
        done = false;
}

DeviceWorkWindow::~DeviceWorkWindow()
{
    for (auto& worker : thr_Refresh)
        worker.join();
}

void DeviceWorkWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        repaint();
        tmr_Scan->start();
    }
}

void DeviceWorkWindow::reject()
{
    // Esc must not close the window while its workers still write to the recorder list.
    if (m_allDone)
        QDialog::reject();
}

void DeviceWorkWindow::StartWorkers()
{
    tmr_Scan->stop();
    repaint();
    for (auto& done : m_done)
        done = false;
    // Flags of empty slots are set before any worker starts, so no end handler sees them unset.
    for (int n = 1; n <= SlotCount; ++n)
        if (!m_main->slot(n).RecorderItem)
            m_done.at(static_cast<std::size_t>(n - 1)) = true;
    bool anyStarted = false;
    for (int n = 1; n <= SlotCount; ++n) {
        if (!m_main->slot(n).RecorderItem)
            continue;
        auto& worker = thr_Refresh.at(static_cast<std::size_t>(n - 1));
        worker.setOnExecute([this, n] { runSlot(n); });
        // A worker's end can still be queued when the window has gone (the last done flag
        // closes it before every end has been handled).
        worker.setOnTerminate([this, alive = std::weak_ptr<int>(m_lifeToken)](const QString&) {
            if (!alive.expired())
                thr_Refresh_1Terminate();
        });
        worker.start();
        anyStarted = true;
    }
    if (!anyStarted)
        thr_Refresh_1Terminate();
}

void DeviceWorkWindow::runSlot(int n)
{
    TSlot& s = m_main->slot(n);
    QTreeWidgetItem* row = s.RecorderItem;
    const std::shared_ptr<engine::IDeviceX> device = s.Device;
    const RowWriter setRowText = [row, alive = std::weak_ptr<int>(m_lifeToken)](const QString& text) {
        platform::post([row, alive, text] {
            if (!alive.expired())
                row->setText(1, text);
        });
    };
    try {
        if (!device)
            throw engine::EngineError(QStringLiteral("The recorder could not be opened."));
        m_work(*device, setRowText);
    } catch (const engine::EngineError& e) {
        // The row says what failed; the window still closes when every slot is done.
        setRowText(e.text());
    } catch (const std::exception& e) {
        setRowText(QString::fromLocal8Bit(e.what()));
    }
    m_done.at(static_cast<std::size_t>(n - 1)) = true;
}

void DeviceWorkWindow::thr_Refresh_1Terminate()
{
    for (const auto& done : m_done)
        if (!done.load())
            return;
    if (m_allDone)
        return;
    m_allDone = true;
    accept();
}
