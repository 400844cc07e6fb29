// The per-recorder worker: checks the drive and its disc, configures the slot's job and starts
// the write. It touches the window only through the UI channel.

#include "app/unit_Main.h"
#include "burn/DiscCheck.h"
#include "burn/BurnTexts.h"

#include <QTimer>
#include <QTreeWidget>

namespace {

QString verdictText(burn::DiscVerdict verdict, const i18n::THeldTexts& texts)
{
    switch (verdict) {
    case burn::DiscVerdict::DriveNotReady:
        return texts.DriveNotReady;
    case burn::DiscVerdict::NoDisc:
        return texts.NoDisc;
    case burn::DiscVerdict::NotEmpty:
        return texts.NotEmpty;
    case burn::DiscVerdict::NotEnoughSpace:
        return texts.NotEnough;
    case burn::DiscVerdict::Fit:
        break;
    }
    return {};
}

constexpr int IconWaiting = 0;
constexpr int IconWarning = 1;
constexpr int IconWriting = 2;
constexpr int IconFailed = 4;

void releaseQuietly(engine::IDeviceX& device)
{
    try {
        device.ReleaseDevice();
    } catch (...) {
    }
}

// For an exception that carries no text of its own.
const QString UnknownFailure = QStringLiteral("The recorder's worker failed with an unknown error.");

} // namespace

void Tfrm_Main::postToSlot(int k, std::uint32_t run, std::function<void()> fn)
{
    postToWindow([this, k, run, fn = std::move(fn)] {
        if (slot(k).Run == run)
            fn();
    });
}

void Tfrm_Main::thr_DeviceExecute(int k, TWorkerOrder order, std::shared_ptr<engine::IDeviceX> device,
                                  std::shared_ptr<engine::IDataImageX> job, QString imagePath, double imageSize)
{
    const std::uint32_t run = order.Run;
    const TSlotSettings& settings = order.Settings;
    postToSlot(k, run, [this, k] {
        if (slot(k).showsProgress())
            setProgressText(slot(k).ProgressItem, 1, HeldTexts.Checking);
    });
    QString failed = UnknownFailure; // unless the exception brings a text of its own
    try {
        const burn::DiscVerdict verdict = burn::checkDisc(*device, imageSize);
        if (verdict != burn::DiscVerdict::Fit) {
            // The check took the drive; a refused one is given back at once, not at the next
            // command: its tray is to open, and a block device is to be mountable again.
            releaseQuietly(*device);
            endWithoutWrite(k, run, verdictText(verdict, HeldTexts), IconWarning);
            return;
        }
        // Cancelled while the disc was being checked: nothing is written to it.
        if (order.Cancelled->load()) {
            releaseQuietly(*device);
            endWithoutWrite(k, run, HeldTexts.Cancelled, IconFailed);
            return;
        }
        device->ReserveDevice();
        job->put_TestWrite(engine::toWordBool(settings.TestMode));
        job->put_Finalize(engine::toWordBool(settings.Finalize));
        job->put_BufferUnderrunProtection(engine::toWordBool(settings.BufferProtect));
        job->put_ImageID(k);
        job->put_WriteMode(5);
        postToSlot(k, run, [this, k] {
            TSlot& started = slot(k);
            if (!started.writing())
                return;
            setProgressIcon(started.ProgressItem, IconWriting);
            // A cancel that came meanwhile keeps its text on the row.
            if (started.showsProgress())
                setProgressText(started.ProgressItem, 1, HeldTexts.Preparing);
            setProgressText(started.ProgressItem, 2, burn::elapsedText(0));
            Timer.at(static_cast<std::size_t>(k - 1))->start();
        });
        job->WriteImage(imagePath, device);
        // A cancel that came between the check above and the start of the write found nothing
        // to stop; stop the write now. Should the recorder refuse, the write goes on and its own
        // end status ends the slot, as after a refused cancel from the button.
        if (order.Cancelled->load()) {
            try {
                job->CancelWrite();
            } catch (...) {
            }
        }
        return;
    } catch (const engine::EngineError& e) {
        failed = e.text();
    } catch (const std::exception& e) {
        // Not the engine's own error type, yet the slot must end all the same, or the burn
        // would wait for it for ever.
        if (*e.what())
            failed = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    // The slot ends with the first error's text; a failing release adds nothing for the user.
    releaseQuietly(*device);
    endWithoutWrite(k, run, failed, IconWarning);
}

void Tfrm_Main::endWithoutWrite(int k, std::uint32_t run, const QString& text, int icon)
{
    postToWindow([this, k, run, text, icon] {
        TSlot& s = slot(k);
        // Given up while its worker was still at work, which then started no write after all:
        // nothing of that write will come, even if a later burn has begun meanwhile.
        if (s.WriteAbandoned && s.AbandonedRun == run)
            s.WriteAbandoned = false;
        if (s.Run == run)
            failSlot(k, text, icon);
    });
}

void Tfrm_Main::failSlot(int k, const QString& text, int icon)
{
    TSlot& s = slot(k);
    if (!s.writing())
        return;
    setProgressIcon(s.ProgressItem, icon);
    setProgressText(s.ProgressItem, 1, text);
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
        setProgressIcon(s.ProgressItem, IconFailed);
        setProgressText(s.ProgressItem, 1, HeldTexts.NoResponse);
        Timer.at(static_cast<std::size_t>(k - 1))->stop();
        s.WriteAbandoned = true;
        s.AbandonedRun = s.Run;
        s.Busy = false;
    }
    CheckBurnFinished();
}
