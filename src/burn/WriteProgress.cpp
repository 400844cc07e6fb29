// Progress and end statuses of the engine's writes, and the elapsed time of each slot.

#include "app/unit_Main.h"
#include "burn/BurnTexts.h"
#include "platform/ThreadComponent.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

bool isPseudoRecorder(const std::shared_ptr<engine::IDeviceX>& device)
{
    try {
        return device && engine::fromWordBool(device->get_IsPseudoRecorder());
    } catch (const engine::EngineError&) {
        return false;
    }
}

} // namespace

void Tfrm_Main::BurnerWriteStatus(const engine::WriteStatusArgs& args)
{
    const std::int32_t k = args.lImageID;
    if (k < 1 || k > SlotCount)
        return;
    TSlot& s = slot(k);
    const bool ends = args.status == engine::WriteStatusCompleted || args.status == engine::WriteStatusCancelled
                      || args.status == engine::WriteStatusFailed;
    if (s.WriteAbandoned) {
        // The window has ended this write already; its own end only frees the slot's ID.
        if (ends)
            s.WriteAbandoned = false;
        return;
    }
    switch (args.status) {
    case engine::WriteStatusWriting:
    case engine::WriteStatusVerifying:
    case engine::WriteStatusClosingTrack:
        if (!s.writing() || !s.ProgressItem)
            break;
        // Progress is shown with the next repaint of the list; a new stage at once.
        switch (Session.status(k, args, s.showsProgress())) {
        case burn::RowChange::Progress:
            scheduleRender();
            break;
        case burn::RowChange::Now:
            showRowNow(k);
            break;
        case burn::RowChange::None:
            break;
        }
        break;
    case engine::WriteStatusCompleted:
    case engine::WriteStatusCancelled:
    case engine::WriteStatusFailed:
        if (s.writing() && s.ProgressItem)
            endSlot(k, args.status);
        break;
    default:
        break;
    }
}

void Tfrm_Main::endSlot(int k, std::int32_t status)
{
    TSlot& s = slot(k);
    // What the write found out (bytes, verify, digests) is complete once its end status came.
    engine::WriteResult result;
    try {
        result = s.ImageJob->get_Result();
    } catch (const engine::EngineError&) {
    }
    const bool pseudo = status != engine::WriteStatusCompleted && !s.Settings.TestMode && isPseudoRecorder(s.Device);
    Session.writeEnded(k, status, result, pseudo);
    showRowNow(k);
    lw_Progress->viewport()->update();
    Timer.at(static_cast<std::size_t>(k - 1))->stop();
    // The slot stays busy until its recorder has been released: the burn must not end, nor a
    // new command take the slots, under an end sequence that is still running.
    s.Ending = true;
    updateCancelButton();

    // Releasing and ejecting can take seconds on a real drive: do it off the UI thread, and end
    // the burn only when it is done. A failure there does not stop the end of the burn.
    const bool openTray = burn::opensTrayAfterWrite(status, s.Settings);
    auto& worker = thr_Device.at(static_cast<std::size_t>(k - 1));
    if (!worker)
        worker = std::make_unique<platform::ThreadComponent>();
    auto ejectError = std::make_shared<QString>();
    worker->setOnExecute([device = s.Device, openTray, ejectError] {
        if (device)
            *ejectError = burn::releaseAfterWrite(*device, openTray);
    });
    worker->setOnTerminate([this, k, ejectError, alive = std::weak_ptr<int>(m_lifeToken)](const QString&) {
        if (alive.expired())
            return;
        TSlot& ended = slot(k);
        Session.released(k, *ejectError);
        if (ended.ProgressItem)
            showRowNow(k);
        ended.Ending = false;
        ended.Busy = false;
        CheckBurnFinished();
    });
    worker->start();
}

void Tfrm_Main::Timer_Timer(int k)
{
    TSlot& s = slot(k);
    ++s.Elapsed;
    setProgressText(s.ProgressItem, 2, burn::elapsedText(s.Elapsed));
}
