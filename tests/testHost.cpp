// The stand-in host's services: allocation, errors, and what a call leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hostSupport.h"
#include "sameBits.h"

namespace {

const LoadedModule& probe()
{
    static const LoadedModule module(TARQUEN_PROBE_PATH);
    return module;
}

struct ProbeCall {
    bool ok;
    kelOutcome outcome;
    Array result;
};

ProbeCall callProbe(int scenario)
{
    const Array selector = makeArray(1, 1, {double(scenario)});
    const krArray* arguments[] = {selector.get()};
    krArray* results[1] = {};
    ProbeCall call{};
    call.ok = kelCall(probe().get(), 1, results, 1, arguments, &call.outcome);
    call.result.reset(results[0]);
    return call;
}

TEST(Host, OutOfMemoryIsRaisedInsideACall)
{
    for (int scenario : {1, 5}) {
        const ProbeCall call = callProbe(scenario);
        EXPECT_FALSE(call.ok);
        EXPECT_STREQ(call.outcome.identifier, "kr:outOfMemory");
        EXPECT_STREQ(call.outcome.message,
                     "Out of memory: the requested block could not be allocated.");
        EXPECT_FALSE(call.result);
    }
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

TEST(Host, ARaisedErrorReleasesEverythingTheCallMade)
{
    const ProbeCall call = callProbe(2);
    EXPECT_FALSE(call.ok);
    EXPECT_STREQ(call.outcome.identifier, "probe:failed");
    EXPECT_STREQ(call.outcome.message, "the probe failed on purpose");
    EXPECT_FALSE(call.result);
    EXPECT_EQ(krLiveBlockCount(), 0u);
    // The host is usable again after the jump out of the module.
    EXPECT_TRUE(callProbe(0).ok);
}

TEST(Host, LeftoversOfASuccessfulCallAreReleasedAndCounted)
{
    const ProbeCall call = callProbe(3);
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.outcome.leakedBlocks, 1u);
    EXPECT_EQ(call.outcome.leakedArrays, 1u);
    ASSERT_TRUE(call.result);
    EXPECT_EQ(krGetM(call.result.get()), 2u);
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

TEST(Host, BlocksAreZeroFilledAndZeroLengthBlocksAreValid)
{
    const ProbeCall call = callProbe(4);
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.outcome.leakedBlocks, 0u);
    EXPECT_EQ(krGetPr(call.result.get())[0], 0.0);
}

TEST(Host, OutsideACallAllocatorsReturnNullOnFailure)
{
    EXPECT_EQ(krCalloc(SIZE_MAX, 8), nullptr);
    EXPECT_EQ(krCreateDoubleMatrix_730(SIZE_MAX, 2, 0), nullptr);
    EXPECT_EQ(krCreateDoubleMatrix_730(size_t(1) << 62, 1, 1), nullptr);
    const Array empty(krCreateDoubleMatrix_730(0, size_t(1) << 62, 1));
    ASSERT_TRUE(empty);
    EXPECT_NE(krGetPr(empty.get()), nullptr);
    EXPECT_NE(krGetPi(empty.get()), nullptr);
    const Array real(krCreateDoubleMatrix_730(2, 3, 0));
    EXPECT_FALSE(krIsComplex(real.get()));
    EXPECT_EQ(krGetPi(real.get()), nullptr);
}

// Planes of 4 MiB and more get mappings of their own: they must still come zeroed every time,
// hold every value, and the two planes of one array must not share their offset within a page.
TEST(Host, LargePlanesAreZeroWritableAndStaggered)
{
    for (const size_t rows : {(size_t(4) << 17) - 1, size_t(4) << 17, (size_t(9) << 17) + 3}) {
        for (int round = 0; round < 2; ++round) {
            const Array array(krCreateDoubleMatrix_730(rows, 1, 1));
            ASSERT_TRUE(array);
            double* planes[2] = {krGetPr(array.get()), krGetPi(array.get())};
            for (double* plane : planes) {
                for (size_t i = 0; i < rows; ++i)
                    ASSERT_EQ(plane[i], 0.0) << "rows " << rows << " at " << i;
                for (size_t i = 0; i < rows; ++i)
                    plane[i] = double(i + 1);
            }
            EXPECT_EQ(planes[0][rows - 1], double(rows));
            EXPECT_EQ(planes[1][0], 1.0);
#ifndef TARQUEN_ADDRESS_SANITIZED // where every plane is left to calloc
            if (rows >= size_t(4) << 17) {
                EXPECT_NE(uintptr_t(planes[0]) % 4096, uintptr_t(planes[1]) % 4096);
            }
#endif
        }
    }
}

// Freed large planes are kept for reuse, a few at a time, and handed out again cleared: more
// sizes than are kept, given back in one order and asked for in another, on this thread and on
// threads that end holding some, must all come back zero.
TEST(Host, ReusedLargePlanesComeBackZero)
{
    const size_t base = size_t(4) << 17; // rows of a 4 MiB plane
    auto makeAndDirty = [](size_t rows) {
        krArray* array = krCreateDoubleMatrix_730(rows, 1, 1);
        if (array)
            for (double* plane : {krGetPr(array), krGetPi(array)})
                for (size_t i = 0; i < rows; ++i)
                    plane[i] = -1.0;
        return array;
    };
    auto isZero = [](const krArray* array, size_t rows) {
        for (const double* plane : {krGetPr(array), krGetPi(array)})
            for (size_t i = 0; i < rows; ++i)
                if (bitsOf(plane[i]) != 0)
                    return false;
        return true;
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<krArray*> arrays;
        for (size_t k = 0; k < 7; ++k)
            arrays.push_back(makeAndDirty(base + 512 * k));
        for (krArray* array : arrays)
            ASSERT_NE(array, nullptr);
        // A thread that ends with planes of its own kept, and one that takes some of ours.
        std::thread([&] { krDestroyArray(makeAndDirty(base + 512)); }).join();
        std::thread([&] { krDestroyArray(arrays[1]); }).join();
        for (const size_t k : {3, 6, 2, 5, 0, 4})
            krDestroyArray(arrays[k]);
        for (size_t k = 7; k-- > 0;) {
            const Array again(krCreateDoubleMatrix_730(base + 512 * k, 1, 1));
            ASSERT_TRUE(again);
            EXPECT_TRUE(isZero(again.get(), base + 512 * k)) << "round " << round << ", size " << k;
        }
    }
}

TEST(Host, ModulesThatCannotBeLoadedAreRefusedWithAReason)
{
    char reason[512];
    EXPECT_EQ(kelOpenModule("/nonexistent/libmissing.so", reason, sizeof reason), nullptr);
    EXPECT_NE(std::string(reason).find("cannot load module"), std::string::npos) << reason;
    EXPECT_EQ(kelOpenModule(TARQUEN_NO_ENTRY_PATH, reason, sizeof reason), nullptr);
    EXPECT_NE(std::string(reason).find("has no kelFunction"), std::string::npos) << reason;
}

} // namespace
