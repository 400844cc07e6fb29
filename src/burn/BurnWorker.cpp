// The per-recorder worker: the widget-free burn::runWriteWorker on the slot's thread. It touches
// the window and the session only through the UI channel.

#include "app/unit_Main.h"
#include "burn/BurnTexts.h"

#include <QTimer>
#include <QTreeWidget>

void Tfrm_Main::postToSlot(int k, std::uint32_t run, std::function<void()> fn)
{
    postToWindow([this, k, run, fn = std::move(fn)] {
        if (slot(k).Run == run)
            fn();
    });
}

void Tfrm_Main::thr_DeviceExecute(const burn::WriteOrder& order, const i18n::THeldTexts& texts)
{
    const int k = order.slot;
    const std::uint32_t run = order.run;
    burn::WorkerReports reports;
    reports.checking = [this, k, run] {
        postToSlot(k, run, [this, k] {
            if (!slot(k).writing())
                return;
            Session.checking(k, slot(k).showsProgress());
            showRowNow(k);
        });
    };
    reports.discChecked = [this, k, run](std::int64_t freeBytes) {
        postToSlot(k, run, [this, k, freeBytes] { Session.discChecked(k, freeBytes); });
    };
    reports.writeStarting = [this, k, run] {
        postToSlot(k, run, [this, k] {
            TSlot& started = slot(k);
            if (!started.writing())
                return;
            // A cancel that came meanwhile keeps its text on the row.
            Session.writeStarting(k, !started.showsProgress());
            showRowNow(k);
            setProgressText(started.ProgressItem, 2, burn::elapsedText(0));
            Timer.at(static_cast<std::size_t>(k - 1))->start();
        });
    };
    reports.endedWithoutWrite = [this, k, run](const QString& text, int icon, burn::Outcome outcome) {
        endWithoutWrite(k, run, text, icon, outcome);
    };
    burn::runWriteWorker(order, texts, reports);
}

void Tfrm_Main::endWithoutWrite(int k, std::uint32_t run, const QString& text, int icon, burn::Outcome outcome)
{
    postToWindow([this, k, run, text, icon, outcome] {
        TSlot& s = slot(k);
        // Given up while its worker was still at work, which then started no write after all:
        // nothing of that write will come, even if a later burn has begun meanwhile.
        if (s.WriteAbandoned && s.AbandonedRun == run)
            s.WriteAbandoned = false;
        if (s.Run == run)
            failSlot(k, text, icon, outcome);
    });
}

void Tfrm_Main::failSlot(int k, const QString& text, int icon, burn::Outcome outcome)
{
    TSlot& s = slot(k);
    if (!s.writing())
        return;
    Session.endedWithoutWrite(k, text, icon, outcome);
    showRowNow(k);
    Timer.at(static_cast<std::size_t>(k - 1))->stop();
    s.Busy = false;
    CheckBurnFinished();
}

void Tfrm_Main::abandonUnansweredSlots()
{
    for (int k = 1; k <= SlotCount; ++k) {
        TSlot& s = slot(k);
        if (!s.writing() || !s.cancelRequested())
            continue;
        // Its recorder is left to the engine as it is: a release could hang on it as well.
        Session.endedWithoutWrite(k, HeldTexts.NoResponse, burn::IconFailed, burn::Outcome::Cancelled);
        showRowNow(k);
        Timer.at(static_cast<std::size_t>(k - 1))->stop();
        s.WriteAbandoned = true;
        s.AbandonedRun = s.Run;
        s.Busy = false;
    }
    CheckBurnFinished();
}
