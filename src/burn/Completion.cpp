// Write errors, cancelling, and the two ways out of a finished burn.

#include "app/unit_Main.h"
#include "burn/BurnTexts.h"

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
