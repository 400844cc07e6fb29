// Write errors, cancelling, and the two ways out of a finished burn.

#include "app/unit_Main.h"
#include "burn/BurnLog.h"
#include "burn/BurnReport.h"
#include "burn/BurnTexts.h"
#include "platform/DesktopNotification.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

void Tfrm_Main::BurnerWriteError(std::int32_t lImageID, const std::shared_ptr<engine::IWriteErrorX>& objError)
{
    // An error of a write that the window has given up on belongs to no row.
    if (lImageID < 1 || lImageID > SlotCount || !objError || slot(lImageID).WriteAbandoned)
        return;
    QString text;
    try {
        text = burn::writeErrorText(*objError);
    } catch (const engine::EngineError& e) {
        text = e.text();
    }
    Session.writeError(lImageID, text);
}

void Tfrm_Main::btn_CancelClick()
{
    if (btn_Cancel->property("Tag").toInt() == 1) {
        btn_Cancel->setProperty("Tag", 0);
        btn_SaveReport->hide();
        setPage(0);
        repaint();
        btn_RefreshClick();
        return;
    }
    cancelBusyWrites();
}

void Tfrm_Main::cancelBusyWrites()
{
    bool cancelled = false;
    for (int k = 1; k <= SlotCount; ++k) {
        TSlot& s = slot(k);
        if (!s.writing() || s.cancelRequested())
            continue;
        Session.cancelling(k);
        showRowNow(k);
        lw_Progress->viewport()->update();
        // The worker looks at this before and after it starts the write, so a slot still
        // checking its disc is not written at all.
        *s.CancelRequested = true;
        cancelled = true;
        try {
            s.ImageJob->CancelWrite();
        } catch (const engine::EngineError&) {
            // The write goes on and its own end status ends the slot, unless the deadline
            // comes first.
        }
    }
    // A write that ignores the cancel must not hold the burn, nor a close, for ever.
    if (cancelled && !tmr_CancelDeadline->isActive()) {
        tmr_CancelDeadline->setInterval(CancelDeadline);
        tmr_CancelDeadline->start();
    }
    updateCancelButton();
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
    const std::vector<burn::DiscRecord> records = Session.records();
    // A failing record is said on standard error by recordBurn itself: the burn is over either way.
    burn::recordBurn(records);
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
