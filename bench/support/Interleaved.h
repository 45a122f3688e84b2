#pragma once

// Pairs measured interleaved: a path and its peer run in alternation (A, B, A, B... after a warm-up),
// so a machine's drift, shared by each adjacent pair, cancels out of their ratio. A pair is judged by
// the median of its ratios; their spread (min-max) shows how noisy the machine was.

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct PairStats {
    double a = 0;      // median of A's samples
    double b = 0;      // median of B's samples
    double ratio = 0;  // median of the ratios A/B of adjacent samples
    double minRatio = 0;
    double maxRatio = 0;
    int pairs = 0;
};

// Statistics of samples taken in alternation: a[i] and b[i] adjacent in time.
PairStats pairStats(const std::vector<double>& a, const std::vector<double>& b);

// Seconds per call of `a` and of `b`, interleaved: a warm-up of both, then `pairs` rounds of one batch
// of A and one batch of B, each batch long enough (about `batchSeconds`) to time well.
PairStats interleaved(const std::function<void()>& a, const std::function<void()>& b, int pairs = 21,
                      double batchSeconds = 0.02);

// "0.84 (0.80-0.90)": the median ratio and its spread.
std::string ratioText(const PairStats& stats, int decimals = 2);

}  // namespace bench
