// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/WriteWorker.h"

#include "burn/BurnSession.h"
#include "burn/DiscCheck.h"
#include "platform/Logging.h"

#include <exception>

namespace burn {

namespace {

QString verdictText(DiscVerdict verdict, const engine::DiscFinding& finding, const i18n::THeldTexts& texts)
{
    using Kind = engine::DiscFinding::Kind;
    switch (verdict) {
    case DiscVerdict::DriveNotReady: return finding.kind == Kind::InUse ? texts.NotReadyInUse : texts.DriveNotReady;
    case DiscVerdict::NoDisc: return finding.kind == Kind::TrayOpen ? texts.TrayOpen : texts.NoDisc;
    case DiscVerdict::NotEmpty:
        if (finding.kind == Kind::Unreadable)
            return texts.DiscUnreadable;
        if (finding.kind == Kind::Data && !finding.detail.isEmpty())
            return texts.HoldsDataOf.arg(finding.detail);
        return texts.NotEmpty;
    case DiscVerdict::NotEnoughSpace: return texts.NotEnough;
    case DiscVerdict::Fit: break;
    }
    return {};
}

// The user has the reason the slot ended already; a release that fails as well is only logged.
void releaseQuietly(engine::IDeviceX& device)
{
    try {
        device.ReleaseDevice();
    } catch (const engine::EngineError& e) {
        qCDebug(platform::lcBurn) << "the recorder was not released:" << e.text();
    } catch (...) {
        qCWarning(platform::lcBurn) << "releasing the recorder failed with an unknown error";
    }
}

// For an exception that carries no text of its own.
const QString UnknownFailure = QStringLiteral("The recorder's worker failed with an unknown error.");

} // namespace

void runWriteWorker(const WriteOrder& order, const i18n::THeldTexts& texts, const WorkerReports& reports)
{
    engine::IDeviceX& device = *order.device;
    engine::IDataImageX& job = *order.job;
    const WriteSettings& settings = order.settings;
    reports.checking();
    QString failed = UnknownFailure; // unless the exception brings a text of its own
    try {
        std::int64_t freeBytes = -1;
        engine::DiscFinding finding;
        CheckedDisc seen;
        const DiscVerdict verdict = checkDisc(device, order.imageBytes, &freeBytes, &finding, &seen);
        reports.discChecked(freeBytes,
                            devices::describeCheckedDisc(seen, finding, order.descriptions).value_or(QString()));
        if (verdict != DiscVerdict::Fit) {
            // The check took the drive; a refused one is given back at once, not at the next
            // command: its tray is to open, and a block device is to be mountable again.
            releaseQuietly(device);
            reports.endedWithoutWrite(verdictText(verdict, finding, texts), IconWarning, Outcome::Refused, verdict);
            return;
        }
        // Cancelled while the disc was being checked: nothing is written to it.
        if (order.cancelled->load()) {
            releaseQuietly(device);
            reports.endedWithoutWrite(texts.Cancelled, IconFailed, Outcome::Cancelled, DiscVerdict::Fit);
            return;
        }
        device.ReserveDevice();
        job.put_TestWrite(engine::toWordBool(settings.TestMode));
        job.put_Finalize(engine::toWordBool(settings.Finalize));
        job.put_BufferUnderrunProtection(engine::toWordBool(settings.BufferProtect));
        job.put_ImageID(order.slot);
        job.put_WriteMode(5);
        // A test write leaves nothing on the disc to read back.
        job.put_Verify(engine::toWordBool(settings.Verify && !settings.TestMode));
        reports.writeStarting();
        job.WriteImage(order.imagePath, order.device);
        // A cancel that came between the check above and the start of the write found nothing
        // to stop; stop the write now. Should the recorder refuse, the write goes on and its own
        // end status ends the slot, as after a refused cancel from the button.
        if (order.cancelled->load()) {
            try {
                job.CancelWrite();
            } catch (const engine::EngineError& e) {
                qCDebug(platform::lcBurn) << "the recorder refused the cancel after the write's start:" << e.text();
            } catch (...) {
                qCWarning(platform::lcBurn) << "the cancel after the write's start failed with an unknown error";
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
        qCWarning(platform::lcBurn) << "a recorder's worker failed:" << failed;
    } catch (...) {
        qCWarning(platform::lcBurn) << "a recorder's worker failed with an unknown error";
    }
    // The slot ends with the first error's text; a failing release adds nothing for the user.
    releaseQuietly(device);
    reports.endedWithoutWrite(failed, IconWarning, Outcome::Failed, DiscVerdict::Fit);
}

bool opensTrayAfterWrite(std::int32_t endStatus, const WriteSettings& settings)
{
    return endStatus == engine::WriteStatusCompleted && settings.Eject && !settings.TestMode;
}

QString releaseAfterWrite(engine::IDeviceX& device, bool openTray)
{
    try {
        if (openTray)
            device.OpenTray();
        else
            device.ReleaseDevice();
    } catch (const engine::EngineError& e) {
        // The tray's failure goes on the row (the operator waits for the disc); a release's is
        // not the user's concern.
        qCDebug(platform::lcBurn) << (openTray ? "the tray did not open:" : "the recorder was not released:")
                                  << e.text();
        if (openTray)
            return e.text();
    } catch (...) {
        qCWarning(platform::lcBurn) << "the end of a write failed with an unknown error";
    }
    return {};
}

} // namespace burn
