// The stand-in host's services: allocation, errors, and what a call leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hostSupport.h"
#include "sameBits.h"

namespace {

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

// An array stored in two slots would be the caller's twice over, and destroyed twice: the second
// slot gets a copy.
TEST(Host, AnArrayStoredInTwoSlotsComesBackAsTwoArrays)
{
    const Array selector = makeArray(1, 1, {7});
    const krArray* arguments[] = {selector.get()};
    krArray* results[3] = {};
    kelOutcome outcome;
    ASSERT_TRUE(kelCall(probe().get(), 3, results, 1, arguments, &outcome));
    const Array first(results[0]), second(results[1]);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(results[2], nullptr);
    for (const Array* array : {&first, &second})
        EXPECT_EQ(realPlane(array->get()), (std::vector<double>{0, 5}));
    EXPECT_EQ(outcome.leakedArrays, 0u);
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
// sizes than are kept, given back in one order and asked for in another, from this thread and
// from others, must all come back zero.
TEST(Host, ReusedLargePlanesComeBackZero)
{
    const size_t base = size_t(4) << 17; // rows of a 4 MiB plane
    const size_t savedLimit = krPlaneCacheLimit();
    krSetPlaneCacheLimit(5 * (base + 4096) * sizeof(double)); // room for five of the planes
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
    krSetPlaneCacheLimit(savedLimit);
}

// The limit on freed planes kept for reuse: a plane that fits is kept and handed out again at
// the same place, cleared; what passes the limit goes back oldest first; a lower limit gives back
// at once what no longer fits; 0 keeps nothing.
TEST(Host, FreedLargePlanesAreKeptUpToTheLimit)
{
#ifdef TARQUEN_ADDRESS_SANITIZED
    GTEST_SKIP() << "under AddressSanitizer every plane is a calloc block";
#endif
    constexpr size_t rows = size_t(1) << 19; // a 4 MiB plane, one mapping of exactly that
    constexpr size_t mapping = rows * sizeof(double);
    const size_t savedLimit = krPlaneCacheLimit();
    auto dirtyArray = [](size_t rows) {
        krArray* array = krCreateDoubleMatrix_730(rows, 1, 0);
        for (size_t i = 0; array && i < rows; ++i)
            krGetPr(array)[i] = 7.0;
        return array;
    };
    struct Case {
        size_t limit, made, kept;
    };
    for (const Case c : {Case{0, 3, 0}, Case{mapping - 1, 2, 0}, Case{mapping, 3, 1},
                         Case{3 * mapping + 100, 5, 3}, Case{100 * mapping, 5, 5}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        krSetPlaneCacheLimit(0);
        const size_t mappedBefore = krMappedPlaneBytes();
        krSetPlaneCacheLimit(c.limit);
        EXPECT_EQ(krPlaneCacheLimit(), c.limit);
        std::vector<krArray*> arrays;
        for (size_t k = 0; k < c.made; ++k)
            arrays.push_back(dirtyArray(rows));
        EXPECT_EQ(krMappedPlaneBytes() - mappedBefore, c.made * mapping);
        std::vector<const double*> planes;
        for (krArray* array : arrays) {
            planes.push_back(krGetPr(array));
            krDestroyArray(array);
        }
        EXPECT_EQ(krKeptPlaneBytes(), c.kept * mapping);
        EXPECT_EQ(krMappedPlaneBytes() - mappedBefore, c.kept * mapping);
        // The newest kept plane comes back first, in place and cleared.
        const Array again(krCreateDoubleMatrix_730(rows, 1, 0));
        ASSERT_TRUE(again);
        if (c.kept > 0) {
            EXPECT_EQ(krGetPr(again.get()), planes.back());
        }
        for (size_t i = 0; i < rows; ++i)
            ASSERT_EQ(bitsOf(krGetPr(again.get())[i]), 0u) << i;
        EXPECT_EQ(krKeptPlaneBytes(), (c.kept ? c.kept - 1 : 0) * mapping);
    }
    // A lower limit gives back at once what is kept beyond it.
    krSetPlaneCacheLimit(0);
    krSetPlaneCacheLimit(100 * mapping);
    for (int k = 0; k < 4; ++k)
        krDestroyArray(dirtyArray(rows + 512 * k));
    EXPECT_EQ(krKeptPlaneBytes(), 4 * mapping + (512 + 1024 + 1536) * sizeof(double));
    krSetPlaneCacheLimit(2 * mapping);
    EXPECT_LE(krKeptPlaneBytes(), 2 * mapping);
    EXPECT_GT(krKeptPlaneBytes(), 0u);
    krSetPlaneCacheLimit(0);
    EXPECT_EQ(krKeptPlaneBytes(), 0u);
    krSetPlaneCacheLimit(savedLimit);
}

TEST(Host, ModulesThatCannotBeLoadedAreRefusedWithAReason)
{
    // A call with no module at all.
    krArray* results[1] = {};
    kelOutcome outcome;
    EXPECT_FALSE(kelCall(nullptr, 1, results, 0, nullptr, &outcome));
    EXPECT_TRUE(outcome.failed);
    EXPECT_STREQ(outcome.identifier, "kel:noModule");
    EXPECT_STREQ(outcome.message, "No module was given to call.");

    char reason[512];
    EXPECT_EQ(kelOpenModule("/nonexistent/libmissing.so", reason, sizeof reason), nullptr);
    EXPECT_NE(std::string(reason).find("cannot load module"), std::string::npos) << reason;
    EXPECT_EQ(kelOpenModule(TARQUEN_NO_ENTRY_PATH, reason, sizeof reason), nullptr);
    EXPECT_NE(std::string(reason).find("has no kelFunction"), std::string::npos) << reason;
    // Not files a library can be read from: a FIFO would block the loader for ever.
    char folder[] = "/tmp/kelOpenModuleXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/module.so";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* path : {fifo.c_str(), static_cast<const char*>(folder), "/dev/zero"}) {
        EXPECT_EQ(kelOpenModule(path, reason, sizeof reason), nullptr) << path;
        EXPECT_STREQ(reason, "cannot load module: not a regular file");
    }
    unlink(fifo.c_str());
    rmdir(folder);
}

} // namespace
