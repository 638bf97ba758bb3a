// Times several calls side by side on one core: every round runs each call in turn, a batch of
// repeats long enough to outlast the clock's grain, so that a slow spell of the machine falls on
// every call alike; each call's time is the median of its rounds.
#ifndef TARQUEN_BENCH_SIDEBYSIDE_H
#define TARQUEN_BENCH_SIDEBYSIDE_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

struct SideBySide {
    int rounds = 7;
    double batchNs = 2e7; // each call repeated for about this long in a round

    // Nanoseconds a call, the median over rounds, one for each call in the order given.
    std::vector<double> medianNs(const std::vector<std::function<void()>>& calls) const
    {
        using Clock = std::chrono::steady_clock;
        std::vector<size_t> repeats;
        for (const auto& call : calls) { // a first run warms the caches and sizes the batch
            const auto start = Clock::now();
            call();
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            repeats.push_back(std::max<size_t>(1, size_t(batchNs / std::max(ns, 1.0))));
        }
        std::vector<std::vector<double>> times(calls.size());
        for (int round = 0; round < rounds; ++round)
            for (size_t i = 0; i < calls.size(); ++i) {
                const auto start = Clock::now();
                for (size_t r = 0; r < repeats[i]; ++r)
                    calls[i]();
                times[i].push_back(
                    std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    double(repeats[i]));
            }
        std::vector<double> medians;
        for (std::vector<double>& t : times) {
            std::nth_element(t.begin(), t.begin() + ptrdiff_t(t.size() / 2), t.end());
            medians.push_back(t[t.size() / 2]);
        }
        return medians;
    }
};

#endif
