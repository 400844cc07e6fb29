// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Many copies without anyone at the machine: every recorder of the run writes the image to each
// blank disc put into it, opens its tray when the write has ended, and waits for the next disc.
// A disc that is not blank is ejected untouched. It drives the burn control, so each disc goes
// through the same stages, rows and records as in a burn.
//
// UI thread only; the engine's media watch reaches it through the UI channel.

#include "burn/BurnControl.h"
#include "engine/Engine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {
class IMediaWatchX;
}

namespace burn {

struct CopyCounts {
    int done = 0;    // written (and verified, when asked)
    int failed = 0;  // written to, and failed or cancelled
    int ejected = 0; // not blank or too small: ejected untouched
    int toGo = -1;   // -1: until stopped
};

// "12 copies done, 1 failed, 7 to go"; without the copies to go for a run until stopped.
QString copyCountsText(const CopyCounts& counts, const i18n::THeldTexts& texts);

class Duplicator {
public:
    // control must outlive the duplicator.
    Duplicator(BurnControl& control, engine::IDVDEngineX& engine);
    ~Duplicator();
    Duplicator(const Duplicator&) = delete;
    Duplicator& operator=(const Duplicator&) = delete;

    // Starts the run on these recorders; copies 0 means until stopped. Throws EngineError when
    // the engine cannot watch them for new discs. False while a burn or a run is under way.
    bool start(const QString& imagePath, std::int64_t imageBytes, const WriteSettings& settings,
               const std::vector<BurnTarget>& targets, const i18n::THeldTexts& texts, int copies);
    // The first stop lets the writes under way end and starts no more; the second cancels them.
    void stop();
    bool running() const { return m_running; }
    bool stopping() const { return m_stopRequests > 0; }
    CopyCounts counts() const;

    // Called on every change of the counts, and once when the run has ended.
    std::function<void()> onCounts;
    std::function<void()> onFinished;

    // The disc in the recorder with this engine index may have changed (UI thread).
    void mediaChanged(std::int16_t deviceIndex);

private:
    enum class State { Off, Working, Ejecting, Waiting };
    struct Slot {
        State state = State::Off;
        std::int16_t deviceIndex = -1;
        bool changedMeanwhile = false; // the disc changed while the slot was busy
        // The disc in it is one this run wrote or ejected, and it has not been seen gone since:
        // found again (a tray that did not open, a pseudo-recorder's file), it is no new disc.
        bool ownDiscIn = false;
        QString waitText; // the row while waiting
        int waitIcon = IconWaiting;
    };
    Slot& at(int k) { return m_slots.at(static_cast<std::size_t>(k - 1)); }

    void slotFree(int k);
    void afterWork(int k);
    void afterEject(int k);
    void wait(int k, bool keepLast, const QString& text, int icon);
    bool mayStartAnother() const;
    void tryStart(int k);
    void startWaiting();
    void finishIfDone();
    void countsChanged();

    BurnControl& m_control;
    engine::IDVDEngineX& m_engine;
    std::array<Slot, BurnControl::SlotCount> m_slots;
    i18n::THeldTexts m_texts;
    int m_copies = 0;
    int m_stopRequests = 0;
    bool m_running = false;
    std::unique_ptr<engine::IMediaWatchX> m_watch;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace burn
