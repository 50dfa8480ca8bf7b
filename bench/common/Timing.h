// Timing shared by the benchmarks: the median of a few trials.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace qelbench {

// Median wall time of one call of f over `trials` runs, in seconds.
template <class F>
double MedianSeconds(F&& f, int trials = 7) {
    std::vector<double> t;
    for (int k = 0; k < trials; ++k) {
        auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace qelbench
