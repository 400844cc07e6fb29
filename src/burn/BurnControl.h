// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The course of a burn on up to eight recorders: it starts each recorder's worker, takes the
// engine's events, cancels, gives up on writes that do not answer a cancel in time, and releases
// each recorder at its end. The window, the duplicator and the command line drive one of these
// and show its session; none of them keeps burn state of its own.
//
// UI thread only. The engine's events, raised on its threads, are handed to the UI thread here.

#include "burn/BurnSession.h"
#include "burn/ImagePin.h"
#include "burn/RecordKeeper.h"
#include "burn/WriteWorker.h"
#include "engine/Engine.h"
#include "i18n/HeldTexts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace platform {
class ThreadComponent;
}

namespace burn {

// A recorder to write to, as the caller found it.
struct BurnTarget {
    std::shared_ptr<engine::IDeviceX> recorder;
    std::int16_t index = -1; // the engine's index of the recorder (GetDevice, WatchMedia)
    QString driveName;       // "MODEL (device)"
    QString devicePath;      // its device path or pseudo-recorder target
    QString discType;        // as the recorder list names it, e.g. "Empty DVD-R"
};

class BurnControl final : public engine::IEngineEvents {
public:
    static constexpr int SlotCount = BurnSession::SlotCount;

    // Becomes the engine's event sink until destroyed. Each disc's record goes to the log at
    // logPath the moment the disc ends (RecordKeeper.h); the record of burns by default.
    explicit BurnControl(engine::IDVDEngineX& engine, const QString& logPath = {});
    ~BurnControl() override;
    BurnControl(const BurnControl&) = delete;
    BurnControl& operator=(const BurnControl&) = delete;

    // The eight image-writing jobs, created once (throws EngineError): without them nothing can
    // be written.
    void createJobs();
    bool hasJobs() const;
    const std::shared_ptr<engine::IDataImageX>& job(int k) const { return at(k).job; }

    BurnSession& session() { return m_session; }
    const BurnSession& session() const { return m_session; }

    // Starts a burn: target i is written by slot i + 1 (at most eight targets). False, and
    // nothing done, while an earlier burn still runs. Without launchNow, the slots are the burn's
    // but wait for startAgain. The image is opened and held for the whole burn (ImagePin.h):
    // every copy must be written from it, and a copy of other bytes is never reported good.
    bool start(const QString& imagePath, std::int64_t imageBytes, const WriteSettings& settings,
               const std::vector<BurnTarget>& targets, const i18n::THeldTexts& texts, bool launchNow = true);
    // Writes slot k's recorder once more, to the disc now in it; its last disc stays in the
    // session's history. False while slot k is busy or not part of the burn.
    bool startAgain(int k);

    // Opens slot k's tray off the UI thread (a disc that is not to be written); the slot is busy
    // until the tray is open, then onSlotFree follows. False while slot k is busy.
    bool eject(int k);
    // What went wrong when slot k's tray was last to open; empty when it opened.
    QString ejectError(int k) const { return at(k).ejectError; }
    // The end of slot k's last write or eject took its disc out of the recorder: the tray
    // opened, and the recorder is a drive (a pseudo-recorder's file stays where it is).
    bool discTakenOut(int k) const { return at(k).discTakenOut; }

    // Cancels every write under way (a slot still checking its disc writes nothing).
    void cancel();

    // The image is no longer the one the burn started with: no further copy may be started.
    bool imageChanged() const;
    // The program ends now, without waiting for its writes (a second signal): each write under
    // way is recorded as interrupted before this returns. Any thread.
    void recordWritesInFlight() { m_keeper->interruptAll(); }
    // A disc's record was kept (handed to the log), UI thread: for a report kept up to date.
    std::function<void(const DiscRecord& record)> onRecordKept;

    bool busy() const;
    bool busy(int k) const;
    // Slot k's write (or disc check) is under way and has not reported its end.
    bool writing(int k) const;
    bool cancelRequested(int k) const;
    // Some slot writes that has not been cancelled.
    bool cancellable() const;
    const std::shared_ptr<engine::IDeviceX>& device(int k) const { return at(k).device; }
    // Why slot k's last disc was refused; DiscVerdict::Fit when it was not.
    DiscVerdict refusal(int k) const { return at(k).refusal; }

    // How long a cancelled write may take to report its end before it is given up (its recorder
    // stopped responding). Settable for tests.
    std::chrono::milliseconds cancelDeadline{std::chrono::seconds(30)};

    // Whether slot k's tray opens after its write ended with this status; by default, as the
    // settings ask (opensTrayAfterWrite).
    std::function<bool(int k, std::int32_t endStatus)> opensTray;

    // Observers, called on the UI thread.
    // Slot k's row changed; RowChange::Progress may be shown a little later with others.
    std::function<void(int k, RowChange change)> onRow;
    // cancellable() may have changed.
    std::function<void()> onCancellable;
    // Slot k has ended and its recorder has been released: it is free again.
    std::function<void(int k)> onSlotFree;
    // No slot is busy any more.
    std::function<void()> onFinished;

    // engine::IEngineEvents: any thread.
    void OnWriteStatus(const engine::WriteStatusArgs& args, engine::WordBool& bCancel) override;
    void OnWriteError(std::int32_t lImageID, const std::shared_ptr<engine::IWriteErrorX>& objError) override;
    // What the two hand over, on the UI thread (a stand-in sink may call them itself).
    void writeStatus(const engine::WriteStatusArgs& args);
    void writeError(std::int32_t k, const std::shared_ptr<engine::IWriteErrorX>& error);

private:
    struct Slot {
        std::shared_ptr<engine::IDeviceX> device;
        std::shared_ptr<engine::IDataImageX> job;
        bool busy = false;
        bool ending = false;   // its write has ended; its recorder is being released
        std::uint32_t run = 0; // items of an earlier run of the slot are dropped
        // A new flag for each run: a worker still running from an earlier run keeps its own.
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        // Given up after a cancel without answer: what its write still reports, up to its end
        // status, is dropped, even in a later run.
        bool abandoned = false;
        std::uint32_t abandonedRun = 0;
        std::unique_ptr<platform::ThreadComponent> worker;
        DiscVerdict refusal = DiscVerdict::Fit;
        QString ejectError;
        bool discTakenOut = false;
    };
    Slot& at(int k) { return m_slots.at(static_cast<std::size_t>(k - 1)); }
    const Slot& at(int k) const { return m_slots.at(static_cast<std::size_t>(k - 1)); }

    void launch(int k);
    void keepRecord(int k, const DiscRecord& record);
    void digestKnown(const QString& sha256);
    void endWrite(int k, std::int32_t status);
    void endWithoutWrite(int k, std::uint32_t run, const QString& text, int icon, Outcome outcome, DiscVerdict verdict);
    void abandonUnanswered();
    void slotFree(int k);
    void row(int k, RowChange change);
    void cancellableChanged();
    // Runs fn on the UI thread if slot k is still in the same run by then. Any thread.
    void postToSlot(int k, std::uint32_t run, std::function<void()> fn);
    template <typename F>
    void postHere(F&& fn);

    engine::IDVDEngineX& m_engine;
    BurnSession m_session;
    std::array<Slot, SlotCount> m_slots;
    WriteSettings m_settings;
    QString m_imagePath;
    double m_imageBytes = 0;
    i18n::THeldTexts m_texts;
    devices::DescriptionTexts m_descriptions;
    std::unique_ptr<ImagePin> m_pin;
    bool m_digestPending = false;
    std::uint64_t m_burnNumber = 0; // a digest of an earlier burn's image is dropped
    // Ended discs whose records wait for the image's digest (it is being computed).
    std::vector<std::pair<int, DiscRecord>> m_recordsAwaitingDigest;
    std::unique_ptr<RecordKeeper> m_keeper;
    std::unique_ptr<QTimer> m_cancelDeadline;
    // Items queued to the UI thread check this before they touch the control.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace burn
