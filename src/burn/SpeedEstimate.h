// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The speed of a write and the time it has left, from the blocks it reports over time.

#include <cstdint>
#include <optional>

namespace burn {

inline constexpr std::int64_t BlockBytes = 2048;

// Feed it (time, blocks written so far) as the statuses come. The speed is measured over spans of
// at least MinSpan seconds (statuses come up to a thousand times a second and the counts move in
// steps) and smoothed from span to span, so a single slow or fast span moves it only part of the
// way. Nothing is known before the first whole span. A count that goes back (a new pass over the
// disc, e.g. the verify after the write) starts the measurement again, keeping the last speed.
class SpeedEstimator {
public:
    static constexpr double MinSpan = 0.5;   // seconds
    static constexpr double Smoothing = 0.3; // weight of the newest span

    void reset() { *this = SpeedEstimator(); }
    void add(double seconds, std::int64_t blocks);

    // Bytes per second; nullopt while unknown.
    std::optional<double> bytesPerSecond() const;
    // Seconds until totalBlocks at the current speed; nullopt while the speed is unknown.
    std::optional<double> secondsLeft(std::int64_t totalBlocks) const;

private:
    bool m_started = false;
    double m_spanStart = 0;
    std::int64_t m_spanBlocks = 0;
    std::int64_t m_lastBlocks = 0;
    double m_rate = -1; // bytes per second, -1 while unknown
};

} // namespace burn
