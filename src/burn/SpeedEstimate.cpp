// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/SpeedEstimate.h"

namespace burn {

// Turns block counts into a smoothed rate. The first sample, or one that runs back, only opens a
// new span, and samples within MinSpan only move m_lastBlocks. A whole span moves the rate 0.3 of
// the way: 1000 followed by 2000 gives 1300.
void SpeedEstimator::add(double seconds, std::int64_t blocks)
{
    if (!m_started || blocks < m_lastBlocks || seconds < m_spanStart) {
        m_started = true;
        m_spanStart = seconds;
        m_spanBlocks = blocks;
        m_lastBlocks = blocks;
        return;
    }
    m_lastBlocks = blocks;
    const double span = seconds - m_spanStart;
    if (span < MinSpan)
        return;
    const double rate = static_cast<double>(blocks - m_spanBlocks) * BlockBytes / span;
    m_rate = m_rate < 0 ? rate : m_rate + Smoothing * (rate - m_rate);
    m_spanStart = seconds;
    m_spanBlocks = blocks;
}

std::optional<double> SpeedEstimator::bytesPerSecond() const
{
    if (m_rate < 0)
        return std::nullopt;
    return m_rate;
}

std::optional<double> SpeedEstimator::secondsLeft(std::int64_t totalBlocks) const
{
    // A measured rate of 0 also counts as unknown here, as it would be the divisor.
    if (m_rate <= 0)
        return std::nullopt;
    const std::int64_t left = totalBlocks > m_lastBlocks ? totalBlocks - m_lastBlocks : 0;
    return static_cast<double>(left) * BlockBytes / m_rate;
}

} // namespace burn
