// Allocations that fail partway through a call, injected through the stand-in host: every
// allocation of every kernel path in turn.
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "hostSupport.h"
#include "pathCases.h"
#include "krOutOfMemory.h"

namespace {

// How many allocations one call makes: the stand-in host counts those made during calls.
size_t allocationsOfOneCall(const PathCase& c, const Array& sections, const Array& data)
{
    const size_t before = krCallAllocationCount();
    const CallResult call = tarquen().call({sections.get(), data.get()});
    EXPECT_TRUE(c.matches(call.result.get())) << c.name << ": " << call.message;
    return krCallAllocationCount() - before;
}

TEST(Faults, EveryAllocationOfEveryKernelPathCanFail)
{
    size_t injected = 0, paths = 0;
    for (const PathCase& c : pathCases(3, 11, 2, 40)) {
        ++paths;
        SCOPED_TRACE(c.name);
        const Array sections = c.sections(), data = c.data();
        const size_t allocations = allocationsOfOneCall(c, sections, data);
        // At least the result array and the state block; the zero block on its path.
        EXPECT_GE(allocations, c.name == "complexRealData" ? 3u : 2u);
        const size_t arrays = krLiveArrayCount(), blocks = krLiveBlockCount();
        for (size_t k = 0; k < allocations; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            krFailAllocationAfter(k);
            ++injected;
            const CallResult failed = tarquen().call({sections.get(), data.get()});
            EXPECT_FALSE(failed.result);
            EXPECT_EQ(failed.identifier, krOutOfMemoryIdentifier);
            EXPECT_EQ(failed.message, krOutOfMemoryMessage);
            EXPECT_EQ(krLiveBlockCount(), blocks);
            EXPECT_EQ(krLiveArrayCount(), arrays);
            // The failure happened and is spent: the next call on this host is whole again.
            const CallResult next = tarquen().call({sections.get(), data.get()});
            EXPECT_TRUE(c.matches(next.result.get())) << next.message;
        }
        // A failure set beyond the call's last allocation does not happen in it.
        krFailAllocationAfter(allocations);
        const CallResult spared = tarquen().call({sections.get(), data.get()});
        krCancelAllocationFailure();
        EXPECT_TRUE(c.matches(spared.result.get())) << spared.message;
    }
    std::cout << injected << " allocations failed in turn over " << paths << " kernel paths\n";
}

TEST(Faults, OnlyAllocationsDuringCallsOnTheSettingThreadCount)
{
    const std::vector<PathCase> paths = pathCases(2, 5, 1, 41);
    const PathCase& c = paths.front();
    const Array sections = c.sections(), data = c.data();

    krFailAllocationAfter(0);
    // The program's own arrays and blocks, made outside a call, are served and not counted.
    const size_t before = krCallAllocationCount();
    const Array own(krCreateDoubleMatrix_730(2, 2, 1));
    void* block = krCalloc(4, 8);
    EXPECT_TRUE(own && block);
    krFree(block);
    EXPECT_EQ(krCallAllocationCount(), before);
    // Another thread's calls are not affected by this thread's setting.
    bool otherMatched = false;
    std::thread other([&] {
        const Array otherSections = c.sections(), otherData = c.data();
        const CallResult call = tarquen().call({otherSections.get(), otherData.get()});
        otherMatched = c.matches(call.result.get());
    });
    other.join();
    EXPECT_TRUE(otherMatched);
    // The setting waited for this thread's next call.
    const CallResult failed = tarquen().call({sections.get(), data.get()});
    EXPECT_EQ(failed.identifier, krOutOfMemoryIdentifier);

    // A cancelled failure never happens.
    krFailAllocationAfter(0);
    krCancelAllocationFailure();
    const CallResult whole = tarquen().call({sections.get(), data.get()});
    EXPECT_TRUE(c.matches(whole.result.get())) << whole.message;
}

} // namespace
