// Several threads call the module at once through the stand-in host, each with its own arrays,
// and every result must be the bits that the same call gives alone. Some threads also make calls
// that fail (a wrong argument count, an injected allocation failure) while the others compute.
//
// TARQUEN_THREAD_SECONDS sets how long the threads run (2 s unless set), so that a slower
// sanitized build can run it for less.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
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

// Every thread waits at wait() until all have come; reusable.
class Barrier {
public:
    explicit Barrier(unsigned count) : count_(count) {}
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned round = round_;
        if (++waiting_ == count_) {
            waiting_ = 0;
            ++round_;
            changed_.notify_all();
        } else {
            changed_.wait(lock, [&] { return round_ != round; });
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned count_, waiting_ = 0, round_ = 0;
};

// A pool of threads that each make and drop a large result, round after round, while the pool
// lives on: what the host keeps of the freed planes, for all threads together, stays within the
// limit, and every plane handed out again comes zeroed.
TEST(Threads, FreedLargePlanesKeptByThePoolStayWithinTheLimit)
{
#ifdef TARQUEN_ADDRESS_SANITIZED
    GTEST_SKIP() << "under AddressSanitizer every plane is a calloc block";
#endif
    const LoadedModule module(TARQUEN_MODULE_PATH);
    ASSERT_TRUE(module.get());
    constexpr size_t rows = size_t(1) << 20; // an 8 MiB plane
    constexpr size_t mapping = rows * sizeof(double);
    const size_t savedLimit = krPlaneCacheLimit();
    const size_t limit = 3 * mapping + mapping / 2;
    krSetPlaneCacheLimit(limit);
    const size_t mappedBefore = krMappedPlaneBytes();

    // The data are borrowed, so the only large planes are the results.
    const std::vector<double> pass = {0, 0, 1, 0, 0};
    std::vector<double> values(rows, -2.5);
    const Array sections(krWrapDoubleMatrix(5, 1, pass.data(), nullptr));
    const Array data(krWrapDoubleMatrix(rows, 1, values.data(), nullptr));
    constexpr unsigned threadCount = 8, rounds = 3;
    Barrier barrier(threadCount + 1);
    std::atomic<size_t> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            for (unsigned round = 0; round < rounds; ++round) {
                const krArray* arguments[] = {sections.get(), data.get()};
                krArray* results[1] = {};
                kelOutcome outcome;
                if (!kelCall(module.get(), 1, results, 2, arguments, &outcome))
                    ++wrong;
                // Every element was written over the cleared plane; the data are -2.5 throughout.
                for (size_t i = 0; results[0] && i < rows; i += 4093)
                    if (krGetPr(results[0])[i] != -2.5)
                        ++wrong;
                barrier.wait(); // all results alive at once; the main thread looks
                barrier.wait(); // and has looked, before any is dropped
                krDestroyArray(results[0]);
                barrier.wait(); // all dropped; the main thread looks
                barrier.wait();
            }
        });
    size_t mappedAtPeak = 0, keptMost = 0, mappedAfterMost = 0;
    for (unsigned round = 0; round < rounds; ++round) {
        barrier.wait();
        mappedAtPeak = std::max(mappedAtPeak, krMappedPlaneBytes() - mappedBefore);
        barrier.wait();
        barrier.wait();
        keptMost = std::max(keptMost, krKeptPlaneBytes());
        mappedAfterMost = std::max(mappedAfterMost, krMappedPlaneBytes() - mappedBefore);
        barrier.wait();
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(mappedAtPeak, threadCount * mapping);
    EXPECT_EQ(keptMost, 3 * mapping);
    EXPECT_LE(mappedAfterMost, limit);
    krSetPlaneCacheLimit(savedLimit);
}

} // namespace
