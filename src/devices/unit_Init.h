// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The enumeration window: while it shows its wait text, a worker lists every recorder of the
// engine in the main window's recorder list, then the window closes itself.

#include "devices/DiscDescription.h"
#include "platform/ThreadComponent.h"

#include <QDialog>

class QLabel;
class QTimer;
class Tfrm_Main;

class Tfrm_Init : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_Init(Tfrm_Main* owner);
    ~Tfrm_Init() override;

    QLabel* pnl_Scan = nullptr;
    QLabel* Image1 = nullptr;
    QTimer* tmr_Refresh = nullptr;
    platform::ThreadComponent thr_Init;

    void thr_InitExecute();
    void thr_InitTerminate(const QString& failure);
    void tmr_RefreshTimer();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();

    Tfrm_Main* m_main;
    devices::DescriptionTexts m_texts;
    bool m_started = false;
    bool m_finished = false;
};
