// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The small modal window behind Refresh, Eject and Load: one worker per filled slot, all at
// once; it closes itself when every slot's done flag is set. The three windows differ only in
// their texts and in what a worker does for its slot.

#include "platform/ThreadComponent.h"

#include <QDialog>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QTreeWidgetItem;
class Tfrm_Main;
struct TSlot;

namespace engine {
class IDeviceX;
}

class DeviceWorkWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int SlotCount = 8;

    // Sets the slot's row text (the description column) from the worker, through the UI channel.
    using RowWriter = std::function<void(const QString& text)>;
    // The work for one slot, run on its own thread. Engine errors may propagate.
    using SlotWork = std::function<void(engine::IDeviceX& device, const RowWriter& setRowText)>;

    DeviceWorkWindow(Tfrm_Main* owner, const char* objectName, const QString& picture, const QString& caption,
                     SlotWork work);
    ~DeviceWorkWindow() override;

    QLabel* pnl_Scan = nullptr;
    QLabel* Image1 = nullptr;
    QTimer* tmr_Scan = nullptr;
    QTimer* tmr_Refresh = nullptr;
    std::array<platform::ThreadComponent, SlotCount> thr_Refresh; // thr_Refresh_1 .. thr_Refresh_8

    void StartWorkers();
    void thr_Refresh_1Terminate();
    bool doneFlag(int n) const { return m_done.at(static_cast<std::size_t>(n - 1)).load(); }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void runSlot(int n);

    Tfrm_Main* m_main;
    SlotWork m_work;
    std::array<std::atomic<bool>, SlotCount> m_done{};
    std::shared_ptr<int> m_lifeToken = std::make_shared<int>(0);
    bool m_shown = false;
    bool m_allDone = false;
};

// The three windows, each built on the shared one.
namespace devices {
std::unique_ptr<DeviceWorkWindow> createRefreshWindow(Tfrm_Main* owner); // Tfrm_Refresh
std::unique_ptr<DeviceWorkWindow> createEjectWindow(Tfrm_Main* owner);   // Tfrm_Eject
std::unique_ptr<DeviceWorkWindow> createLoadWindow(Tfrm_Main* owner);    // Tfrm_Load
} // namespace devices
