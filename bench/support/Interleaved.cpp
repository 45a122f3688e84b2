/*
 * Times two callables in alternating batches and reduces the samples to medians and a spread of
 * ratios. interleaved gives both sides the same number of calls per batch and fills two vectors
 * index by index. pairStats then matches them by that index, and also takes samples a caller
 * gathered itself.
 */
#include "bench/support/Interleaved.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double secondsPerCall(const std::function<void()>& f, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

}  // namespace

PairStats pairStats(const std::vector<double>& a, const std::vector<double>& b) {
    PairStats s;
    std::vector<double> ratios;
    // A pair whose b is not positive gives no ratio but still counts in the medians of a and b.
    // With no ratio left, ratio and its spread stay 0.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] > 0) ratios.push_back(a[i] / b[i]);
    s.pairs = static_cast<int>(ratios.size());
    s.a = median(a);
    s.b = median(b);
    s.ratio = median(ratios);
    if (!ratios.empty()) {
        s.minRatio = *std::min_element(ratios.begin(), ratios.end());
        s.maxRatio = *std::max_element(ratios.begin(), ratios.end());
    }
    return s;
}

PairStats interleaved(const std::function<void()>& a, const std::function<void()>& b, int pairs, double batchSeconds) {
    // Warm-up: caches, allocator pools and the first-call costs of both sides; it also sizes the batch.
    for (int round = 0; round < 2; ++round) {
        secondsPerCall(a, 1);
        secondsPerCall(b, 1);
    }
    const double slowest = std::max(secondsPerCall(a, 1), secondsPerCall(b, 1));
    // The slower side sizes the batch: at 0.008 s a call, 0.02 s gives 2 calls. A call longer than
    // the batch still runs once.
    const int calls = std::max(1, static_cast<int>(batchSeconds / std::max(slowest, 1e-9)));
    secondsPerCall(a, calls);
    secondsPerCall(b, calls);
    std::vector<double> as, bs;
    for (int i = 0; i < pairs; ++i) {
        as.push_back(secondsPerCall(a, calls));
        bs.push_back(secondsPerCall(b, calls));
    }
    return pairStats(as, bs);
}

std::string ratioText(const PairStats& s, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, s.ratio, decimals, s.minRatio, decimals, s.maxRatio);
    return text;
}

}  // namespace bench
