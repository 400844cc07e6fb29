// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/BurnControl.h"

#include "burn/BurnLog.h"
#include "burn/BurnTexts.h"
#include "platform/Logging.h"
#include "platform/ThreadComponent.h"
#include "platform/UiChannel.h"

#include <QTimer>

namespace burn {

namespace {

bool isEndStatus(std::int32_t status)
{
    return status == engine::WriteStatusCompleted || status == engine::WriteStatusCancelled ||
        status == engine::WriteStatusFailed;
}

bool isPseudoRecorder(engine::IDeviceX* device)
{
    try {
        return device && engine::fromWordBool(device->get_IsPseudoRecorder());
    } catch (const engine::EngineError& e) {
        qCDebug(platform::lcEngine) << "whether a recorder is a pseudo-recorder is not known:" << e.text();
        return false;
    }
}

// Opens the tray or releases the recorder (releaseAfterWrite); true in *takenOut when that took
// the disc out of a drive. Runs on the slot's worker.
QString releaseAndLook(engine::IDeviceX& device, bool openTray, bool* takenOut)
{
    const QString error = releaseAfterWrite(device, openTray);
    *takenOut = openTray && error.isEmpty() && !isPseudoRecorder(&device);
    return error;
}

} // namespace

BurnControl::BurnControl(engine::IDVDEngineX& engine, const QString& logPath)
    : m_engine(engine), m_keeper(std::make_unique<RecordKeeper>(logPath.isEmpty() ? burnLogPath() : logPath)),
      m_cancelDeadline(std::make_unique<QTimer>())
{
    m_session.onWriteStarting = [this](int k, const DiscRecord& record) { m_keeper->started(k, record); };
    m_session.onRecordFinal = [this](int k, const DiscRecord& record) { keepRecord(k, record); };
    m_cancelDeadline->setSingleShot(true);
    QObject::connect(m_cancelDeadline.get(), &QTimer::timeout, m_cancelDeadline.get(), [this] { abandonUnanswered(); });
    m_engine.setEvents(this);
}

BurnControl::~BurnControl()
{
    // No engine event may reach the control once it starts going away.
    m_engine.setEvents(nullptr);
    for (Slot& s : m_slots)
        if (s.worker)
            s.worker->join();
    m_alive.reset();
    // Records still waiting for the digest go as they are; the pin stops its digest.
    m_pin.reset();
    for (const auto& [k, record] : m_recordsAwaitingDigest)
        m_keeper->ended(k, record);
    m_recordsAwaitingDigest.clear();
}

void BurnControl::keepRecord(int k, const DiscRecord& record)
{
    if (m_digestPending) {
        m_recordsAwaitingDigest.emplace_back(k, record);
        return;
    }
    DiscRecord kept = record;
    if (kept.imageSha256.isEmpty())
        kept.imageSha256 = m_session.imageSha256();
    m_keeper->ended(k, kept);
    if (onRecordKept)
        onRecordKept(kept);
}

void BurnControl::digestKnown(const QString& sha256)
{
    m_digestPending = false;
    m_session.imageDigest(sha256);
    for (auto& [k, record] : std::exchange(m_recordsAwaitingDigest, {}))
        keepRecord(k, record);
}

bool BurnControl::imageChanged() const
{
    return m_pin && m_pin->change() != ImagePin::Change::None;
}

template <typename F>
void BurnControl::postHere(F&& fn)
{
    platform::post([alive = std::weak_ptr<int>(m_alive), fn = std::forward<F>(fn)]() mutable {
        if (!alive.expired())
            fn();
    });
}

void BurnControl::postToSlot(int k, std::uint32_t run, std::function<void()> fn)
{
    postHere([this, k, run, fn = std::move(fn)] {
        if (at(k).run == run)
            fn();
    });
}

void BurnControl::createJobs()
{
    for (Slot& s : m_slots)
        if (!s.job)
            s.job = m_engine.CreateDataImage();
}

bool BurnControl::hasJobs() const
{
    return m_slots.back().job != nullptr;
}

bool BurnControl::busy() const
{
    for (const Slot& s : m_slots)
        if (s.busy)
            return true;
    return false;
}

bool BurnControl::busy(int k) const
{
    return at(k).busy;
}

bool BurnControl::writing(int k) const
{
    return at(k).busy && !at(k).ending;
}

bool BurnControl::cancelRequested(int k) const
{
    return at(k).cancelled->load();
}

bool BurnControl::cancellable() const
{
    for (int k = 1; k <= SlotCount; ++k)
        if (writing(k) && !cancelRequested(k))
            return true;
    return false;
}

void BurnControl::row(int k, RowChange change)
{
    if (change == RowChange::None)
        return;
    if (onRow)
        onRow(k, change);
}

void BurnControl::cancellableChanged()
{
    if (onCancellable)
        onCancellable();
}

bool BurnControl::start(const QString& imagePath, std::int64_t imageBytes, const WriteSettings& settings,
                        const std::vector<BurnTarget>& targets, const i18n::THeldTexts& texts, bool launchNow)
{
    if (busy())
        return false;
    m_cancelDeadline->stop();
    // Every slot's write keeps the settings of this moment to its end.
    m_settings = settings;
    m_texts = texts;
    m_descriptions = devices::lookUpDescriptionTexts();
    // Records of the last burn that still wait for its digest go without it.
    m_pin.reset();
    digestKnown({});
    QString pinError;
    m_pin = ImagePin::open(imagePath, &pinError);
    // An image that cannot be opened here fails each slot's write with the engine's own words.
    m_imagePath = m_pin ? m_pin->absolutePath() : imagePath;
    m_imageBytes = static_cast<double>(m_pin ? m_pin->size() : imageBytes);
    m_session.setTexts(texts);
    m_session.begin(m_imagePath, m_pin ? m_pin->size() : imageBytes, settings);
    if (m_pin) {
        m_digestPending = true;
        m_pin->startDigest([this, alive = std::weak_ptr<int>(m_alive), burn = ++m_burnNumber](const QString&) {
            platform::post([this, alive, burn] {
                // Joined here, at once: its thread has ended, and must not linger unjoined until
                // the burn's end (a program that ends at once would leave it behind).
                if (!alive.expired() && m_burnNumber == burn && m_digestPending && m_pin)
                    digestKnown(m_pin->waitForDigest());
            });
        });
    }
    for (int k = 1; k <= SlotCount; ++k) {
        Slot& s = at(k);
        const std::size_t i = static_cast<std::size_t>(k - 1);
        s.device = i < targets.size() ? targets[i].recorder : nullptr;
        if (!s.device)
            continue;
        m_session.addRecorder(k, targets[i].driveName, targets[i].devicePath, targets[i].discType);
    }
    for (int k = 1; k <= SlotCount && launchNow; ++k)
        if (at(k).device)
            launch(k);
    cancellableChanged();
    return true;
}

bool BurnControl::startAgain(int k)
{
    if (k < 1 || k > SlotCount || at(k).busy || !at(k).device || !m_session.inBurn(k))
        return false;
    // Without the caller's own word for the wait, the row keeps what it says.
    m_session.nextDisc(k, true, m_session.row(k).status, m_session.row(k).icon);
    launch(k);
    cancellableChanged();
    return true;
}

bool BurnControl::eject(int k)
{
    if (k < 1 || k > SlotCount || at(k).busy || !at(k).device)
        return false;
    Slot& s = at(k);
    s.busy = true;
    s.ending = true; // nothing to cancel
    ++s.run;
    if (!s.worker)
        s.worker = std::make_unique<platform::ThreadComponent>();
    auto error = std::make_shared<QString>();
    auto takenOut = std::make_shared<bool>(false);
    s.worker->setOnExecute(
        [device = s.device, error, takenOut] { *error = releaseAndLook(*device, true, takenOut.get()); });
    const std::uint32_t run = s.run;
    s.worker->setOnTerminate([this, k, run, error, takenOut, alive = std::weak_ptr<int>(m_alive)](const QString&) {
        if (alive.expired() || at(k).run != run)
            return;
        at(k).ejectError = *error;
        at(k).discTakenOut = *takenOut;
        slotFree(k);
    });
    s.worker->start();
    return true;
}

void BurnControl::launch(int k)
{
    Slot& s = at(k);
    s.busy = true;
    s.ending = false;
    s.cancelled = std::make_shared<std::atomic<bool>>(false);
    s.refusal = DiscVerdict::Fit;
    s.discTakenOut = false;
    ++s.run;
    if (!s.worker)
        s.worker = std::make_unique<platform::ThreadComponent>();
    s.worker->setOnTerminate({});
    const WriteOrder order{k,     s.run,       m_settings,   s.cancelled,   s.device,
                           s.job, m_imagePath, m_imageBytes, m_descriptions};
    const std::uint32_t run = s.run;
    // Every copy is written from the image the burn started with, or not at all.
    if (imageChanged()) {
        m_session.checking(k, false);
        endWithoutWrite(k, run, m_texts.ImageChanged, IconWarning, Outcome::Refused, DiscVerdict::Fit);
        return;
    }
    WorkerReports reports;
    reports.checking = [this, k, run] {
        postToSlot(k, run, [this, k] {
            if (!writing(k))
                return;
            m_session.checking(k, !cancelRequested(k));
            row(k, RowChange::Now);
        });
    };
    reports.discChecked = [this, k, run](std::int64_t freeBytes, const QString& discType) {
        postToSlot(k, run, [this, k, freeBytes, discType] { m_session.discChecked(k, freeBytes, discType); });
    };
    reports.writeStarting = [this, k, run] {
        postToSlot(k, run, [this, k] {
            if (!writing(k))
                return;
            // A cancel that came meanwhile keeps its text on the row.
            m_session.writeStarting(k, cancelRequested(k));
            row(k, RowChange::Now);
        });
    };
    reports.endedWithoutWrite = [this, k, run](const QString& text, int icon, Outcome outcome, DiscVerdict verdict) {
        endWithoutWrite(k, run, text, icon, outcome, verdict);
    };
    s.worker->setOnExecute([order, texts = m_texts, reports] { runWriteWorker(order, texts, reports); });
    s.worker->start();
}

void BurnControl::endWithoutWrite(int k, std::uint32_t run, const QString& text, int icon, Outcome outcome,
                                  DiscVerdict verdict)
{
    postHere([this, k, run, text, icon, outcome, verdict] {
        Slot& s = at(k);
        // Given up while its worker was still at work, which then started no write after all:
        // nothing of that write will come, even if a later run has begun meanwhile.
        if (s.abandoned && s.abandonedRun == run)
            s.abandoned = false;
        if (s.run != run || !writing(k))
            return;
        s.refusal = verdict;
        m_session.endedWithoutWrite(k, text, icon, outcome);
        row(k, RowChange::Now);
        slotFree(k);
    });
}

void BurnControl::OnWriteStatus(const engine::WriteStatusArgs& args, engine::WordBool& /*bCancel*/)
{
    postHere([this, args] { writeStatus(args); });
}

void BurnControl::OnWriteError(std::int32_t lImageID, const std::shared_ptr<engine::IWriteErrorX>& objError)
{
    postHere([this, lImageID, objError] { writeError(lImageID, objError); });
}

void BurnControl::writeError(std::int32_t k, const std::shared_ptr<engine::IWriteErrorX>& error)
{
    // An error of a write that has been given up on belongs to no row.
    if (k < 1 || k > SlotCount || !error || at(k).abandoned)
        return;
    QString text;
    try {
        text = writeErrorText(*error, m_texts);
    } catch (const engine::EngineError& e) {
        text = e.text();
    }
    m_session.writeError(k, text);
}

void BurnControl::writeStatus(const engine::WriteStatusArgs& args)
{
    const std::int32_t k = args.lImageID;
    if (k < 1 || k > SlotCount)
        return;
    Slot& s = at(k);
    if (s.abandoned) {
        // This write has been ended already; its own end only frees the slot's ID.
        if (isEndStatus(args.status))
            s.abandoned = false;
        return;
    }
    if (!writing(k) || !m_session.inBurn(k))
        return;
    if (isEndStatus(args.status)) {
        endWrite(k, args.status);
        return;
    }
    // A cancelled row keeps saying so until the end.
    row(k, m_session.status(k, args, !cancelRequested(k)));
}

void BurnControl::endWrite(int k, std::int32_t status)
{
    Slot& s = at(k);
    // What the write found out (bytes, verify, digests) is complete once its end status came.
    engine::WriteResult result;
    bool resultKnown = true;
    try {
        result = s.job->get_Result();
    } catch (const engine::EngineError& e) {
        // The row and the record then go by the end status alone.
        qCDebug(platform::lcBurn) << "the result of slot" << k << "is not known:" << e.text();
        resultKnown = false;
    }
    // A copy of other bytes than the burn's image (the file changed in place, or the write opened
    // another file under its name) is no copy of it, whatever its verify found.
    // Without the write's own word on what it read, the image as it is now is all there is.
    // A verify that failed on such a copy failed for that reason.
    const bool written = status == engine::WriteStatusCompleted ||
        (status == engine::WriteStatusFailed && result.verify == engine::WriteResult::Verify::Failed);
    const bool imageChanged = written && !m_settings.TestMode && m_pin &&
        (resultKnown ? !m_pin->wroteFromPin(result.imageIdentity) : m_pin->change() != ImagePin::Change::None);
    if (imageChanged)
        status = engine::WriteStatusFailed;
    const bool pseudo =
        status != engine::WriteStatusCompleted && !m_settings.TestMode && isPseudoRecorder(s.device.get());
    m_session.writeEnded(k, status, result, pseudo, imageChanged);
    row(k, RowChange::Now);
    // The slot stays busy until its recorder has been released: the burn must not end, nor a
    // new command take the slot, under an end sequence that is still running.
    s.ending = true;
    cancellableChanged();

    // Releasing and ejecting can take seconds on a real drive: do it off the UI thread. A
    // failure there does not stop the end of the burn.
    const bool openTray = opensTray ? opensTray(k, status) : opensTrayAfterWrite(status, m_settings);
    auto ejectError = std::make_shared<QString>();
    auto takenOut = std::make_shared<bool>(false);
    s.worker->setOnExecute([device = s.device, openTray, ejectError, takenOut] {
        if (device)
            *ejectError = releaseAndLook(*device, openTray, takenOut.get());
    });
    const std::uint32_t run = s.run;
    s.worker->setOnTerminate([this, k, run, ejectError, takenOut, alive = std::weak_ptr<int>(m_alive)](const QString&) {
        if (alive.expired() || at(k).run != run)
            return;
        at(k).discTakenOut = *takenOut;
        m_session.released(k, *ejectError);
        row(k, RowChange::Now);
        slotFree(k);
    });
    s.worker->start();
}

void BurnControl::slotFree(int k)
{
    Slot& s = at(k);
    s.ending = false;
    s.busy = false;
    cancellableChanged();
    if (onSlotFree)
        onSlotFree(k);
    if (!busy()) {
        m_cancelDeadline->stop();
        // Whoever reads the record of burns at the end finds every disc of the burn in it, with
        // the image's digest (which the hashing, as fast as a read of the image, has mostly
        // finished long before).
        if (m_digestPending && m_pin)
            digestKnown(m_pin->waitForDigest());
        m_keeper->flush();
        if (onFinished)
            onFinished();
    }
}

void BurnControl::cancel()
{
    bool cancelled = false;
    for (int k = 1; k <= SlotCount; ++k) {
        Slot& s = at(k);
        if (!writing(k) || cancelRequested(k))
            continue;
        m_session.cancelling(k);
        row(k, RowChange::Now);
        // The worker looks at this before and after it starts the write, so a slot still
        // checking its disc is not written at all.
        *s.cancelled = true;
        cancelled = true;
        try {
            s.job->CancelWrite();
        } catch (const engine::EngineError& e) {
            qCDebug(platform::lcBurn) << "slot" << k << "refused the cancel:" << e.text();
            // The write goes on and its own end status ends the slot, unless the deadline
            // comes first.
        }
    }
    // A write that ignores the cancel must not hold the burn, nor a close, for ever.
    if (cancelled && !m_cancelDeadline->isActive()) {
        m_cancelDeadline->setInterval(cancelDeadline);
        m_cancelDeadline->start();
    }
    cancellableChanged();
}

void BurnControl::abandonUnanswered()
{
    for (int k = 1; k <= SlotCount; ++k) {
        Slot& s = at(k);
        if (!writing(k) || !cancelRequested(k))
            continue;
        // Its recorder is left to the engine as it is: a release could hang on it as well.
        m_session.endedWithoutWrite(k, m_texts.NoResponse, IconFailed, Outcome::Cancelled);
        row(k, RowChange::Now);
        s.abandoned = true;
        s.abandonedRun = s.run;
        slotFree(k);
    }
}

} // namespace burn
