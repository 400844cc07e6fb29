// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Order statistics of a sample: nearest-rank percentiles, so every figure is a measured value.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace bench {

struct Summary {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t count = 0;
};

// q in (0, 1]; the sample must be sorted and not empty.
inline double percentileOfSorted(const std::vector<double>& sorted, double q)
{
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

inline Summary summarize(std::vector<double> sample)
{
    Summary s;
    s.count = sample.size();
    if (sample.empty())
        return s;
    std::sort(sample.begin(), sample.end());
    s.p50 = percentileOfSorted(sample, 0.5);
    s.p99 = percentileOfSorted(sample, 0.99);
    s.max = sample.back();
    return s;
}

inline double median(std::vector<double> sample)
{
    if (sample.empty())
        return 0;
    std::sort(sample.begin(), sample.end());
    const std::size_t n = sample.size();
    return n % 2 == 1 ? sample[n / 2] : (sample[n / 2 - 1] + sample[n / 2]) / 2;
}

} // namespace bench
