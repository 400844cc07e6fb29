// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/unit_Init.h"

#include "app/unit_Main.h"
#include "i18n/Translate.h"
#include "devices/ProgressWindowLook.h"
#include "devices/RecorderScan.h"
#include "platform/UiChannel.h"

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>

Tfrm_Init::Tfrm_Init(Tfrm_Main* owner) : QDialog(owner), m_main(owner)
{
    setObjectName(QStringLiteral("frm_Init"));
    const auto parts = devices::buildProgressWindow(this, owner, QStringLiteral(":/pictures/scan.png"));
    pnl_Scan = parts.pnl_Scan;
    Image1 = parts.Image1;
    tmr_Refresh = new QTimer(this);
    tmr_Refresh->setObjectName(QStringLiteral("tmr_Refresh"));
    tmr_Refresh->setInterval(500);
    connect(tmr_Refresh, &QTimer::timeout, this, [this] { tmr_RefreshTimer(); });
    tmr_Refresh->start();
    thr_Init.setOnExecute([this] { thr_InitExecute(); });
    thr_Init.setOnTerminate([this](const QString& failure) { thr_InitTerminate(failure); });
    FormCreate();
}

Tfrm_Init::~Tfrm_Init()
{
    thr_Init.join();
}

void Tfrm_Init::FormCreate()
{
    pnl_Scan->setText(i18n::Translate(QStringLiteral("v3.0"), QStringLiteral("Scan"),
                                      QStringLiteral("Scanning drives, please wait...")));
    m_texts = devices::lookUpDescriptionTexts();
}

void Tfrm_Init::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        FormShow();
    }
}

void Tfrm_Init::FormShow()
{
    repaint();
    thr_Init.start();
}

void Tfrm_Init::tmr_RefreshTimer()
{
    update();
}

void Tfrm_Init::reject()
{
    // Esc must not close the window while the worker still fills the list.
    if (m_finished)
        QDialog::reject();
}

void Tfrm_Init::thr_InitExecute()
{
    devices::scanRecorders(m_main->Burner(), m_texts, [this](const devices::FoundRecorder& recorder) {
        // Wait until the row is in the list, so the list keeps the enumeration order.
        platform::send([this, &recorder] {
            auto* row = new QTreeWidgetItem(m_main->lw_Recorders);
            row->setText(0, recorder.name);
            if (recorder.disc)
                row->setText(1, *recorder.disc);
            row->setData(0, Qt::UserRole, recorder.index);
            row->setCheckState(0, Qt::Checked);
        });
    });
}

void Tfrm_Init::thr_InitTerminate(const QString& /*failure*/)
{
    // An engine error ends the enumeration where it happened; the rows so far stay.
    m_finished = true;
    accept();
}
