// Several threads call the module at once through the stand-in host, each with its own arrays,
// and every result must be the bits that the same call gives alone. Some threads also make calls
// that fail (a wrong argument count, an injected allocation failure) while the others compute.
//
// TARQUEN_THREAD_SECONDS sets how long the threads run (2 s unless set), so that a slower
// sanitized build can run it for less.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "hostSupport.h"
#include "pathCases.h"

namespace {

double runSeconds()
{
    const char* text = std::getenv("TARQUEN_THREAD_SECONDS");
    const double seconds = text ? std::atof(text) : 2.0;
    return seconds > 0 ? seconds : 2.0;
}

struct Tally {
    size_t calls = 0, wrong = 0, failedAsExpected = 0;
    size_t blocksLeft = 0, arraysLeft = 0;
};

// One kelCall with fresh arrays of this thread; true when it ended as expected.
bool callOnce(const kelModule* module, const PathCase& c, int mode)
{
    const Array sections = c.sections(), data = c.data();
    const krArray* arguments[] = {sections.get(), data.get(), data.get()};
    krArray* results[1] = {};
    kelOutcome outcome;
    if (mode == 1) { // one argument too many
        const bool ok = kelCall(module, 1, results, 3, arguments, &outcome);
        return !ok && !results[0] && std::string(outcome.identifier) == "Corvane:tarquen" &&
               std::string(outcome.message) == "Too many input arguments.";
    }
    if (mode == 2) { // the first allocation of the call fails
        krFailAllocationAfter(0);
        const bool ok = kelCall(module, 1, results, 2, arguments, &outcome);
        return !ok && !results[0] && std::string(outcome.identifier) == "kr:outOfMemory";
    }
    const bool ok = kelCall(module, 1, results, 2, arguments, &outcome);
    const Array result(results[0]);
    return ok && outcome.leakedBlocks == 0 && outcome.leakedArrays == 0 &&
           c.matches(result.get());
}

TEST(Threads, ConcurrentCallsGiveTheBitsOfLoneCalls)
{
    const LoadedModule module(TARQUEN_MODULE_PATH);
    ASSERT_TRUE(module.get());
    // Paths and shapes of several sizes, so that calls of different lengths overlap.
    std::vector<PathCase> cases;
    unsigned seed = 60;
    for (auto [L, R, C] : {std::tuple<size_t, size_t, size_t>{1, 1, 1}, {3, 64, 2}, {9, 300, 3},
                           {5, 0, 4}, {16, 97, 1}})
        for (PathCase& c : pathCases(L, R, C, seed += 4))
            cases.push_back(std::move(c));
    // Each case made alone first, on this thread.
    for (const PathCase& c : cases)
        ASSERT_TRUE(callOnce(module.get(), c, 0)) << c.name;

    const unsigned threadCount = std::max(4u, std::min(8u, std::thread::hardware_concurrency()));
    const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(runSeconds());
    std::vector<Tally> tallies(threadCount);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            Tally& tally = tallies[t];
            for (size_t n = t; std::chrono::steady_clock::now() < stop; ++n) {
                const PathCase& c = cases[(n * 7 + t) % cases.size()];
                // Threads 0 and 1 mix in failing calls; the rest only compute.
                const int mode = t < 2 && n % 5 == 0 ? int(t) + 1 : 0;
                ++tally.calls;
                if (!callOnce(module.get(), c, mode))
                    ++tally.wrong;
                else if (mode)
                    ++tally.failedAsExpected;
            }
            tally.blocksLeft = krLiveBlockCount();
            tally.arraysLeft = krLiveArrayCount();
        });
    for (std::thread& thread : threads)
        thread.join();

    size_t calls = 0;
    for (unsigned t = 0; t < threadCount; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_GT(tallies[t].calls, 0u);
        EXPECT_EQ(tallies[t].wrong, 0u);
        EXPECT_EQ(tallies[t].blocksLeft, 0u);
        EXPECT_EQ(tallies[t].arraysLeft, 0u);
        if (t < 2) {
            EXPECT_GT(tallies[t].failedAsExpected, 0u);
        }
        calls += tallies[t].calls;
    }
    std::cout << threadCount << " threads made " << calls << " calls in " << runSeconds()
              << " s\n";
}

} // namespace
