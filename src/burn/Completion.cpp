// SPDX-License-Identifier: GPL-2.0-or-later
// Cancelling, and the two ways out of a finished burn.

#include "app/unit_Main.h"
#include "burn/BurnReport.h"
#include "burn/BurnTexts.h"
#include "platform/DesktopNotification.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

void Tfrm_Main::btn_CancelClick()
{
    if (btn_Cancel->property("Tag").toInt() == 1) {
        btn_Cancel->setProperty("Tag", 0);
        btn_SaveReport->hide();
        lbl_Copies->hide();
        setPage(0);
        repaint();
        btn_RefreshClick();
        return;
    }
    // Make copies: the first Stop lets the writes under way end, the second cancels them.
    if (Copier->running()) {
        Copier->stop();
        lw_Progress->viewport()->update();
        updateCancelButton();
        return;
    }
    cancelBusyWrites();
}

void Tfrm_Main::cancelBusyWrites()
{
    if (Copier->running()) {
        Copier->stop();
        Copier->stop();
    }
    Burn->cancel();
    lw_Progress->viewport()->update();
}

void Tfrm_Main::btn_ExitClick()
{
    closeByCommand();
}

void Tfrm_Main::reportBurnEnd()
{
    if (!m_burnEndPending)
        return;
    m_burnEndPending = false;
    // Each disc's record went to the record of burns when its disc ended (BurnControl).
    const std::vector<burn::DiscRecord> records = Session.records();
    btn_SaveReport->show();
    // Someone who looks at the window sees the end there; someone who went elsewhere is told.
    if (!isActiveWindow() && !m_terminating)
        platform::sendDesktopNotification(platform::burnNotification(records, platform::lookUpNotificationTexts()));
}

void Tfrm_Main::btn_SaveReportClick()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlg_SaveReport"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
    dialog.selectFile(QStringLiteral("quorvel-report.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString error;
    if (!burn::saveBurnReport(dialog.selectedFiles().constFirst(), Session.records(), &error))
        reportError(error);
}
