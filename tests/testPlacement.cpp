// Placed planes: the next array of the placed shape and complexity that a module call makes is
// written into the program's own memory, once, and that memory is never freed by the host.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hostSupport.h"

namespace {

// One call of the probe module's scenario, which may leave blocks and arrays behind.
Array callProbe(int scenario, bool* failed = nullptr)
{
    const Array selector = makeArray(1, 1, {double(scenario)});
    const krArray* arguments[] = {selector.get()};
    krArray* results[1] = {};
    kelOutcome outcome;
    const bool ok = kelCall(probe().get(), 1, results, 1, arguments, &outcome);
    if (failed)
        *failed = !ok;
    return Array(results[0]);
}

const std::vector<double> sectionValues = {0.5, -0.25, 1.0, 0.5, 0.25};
const std::vector<double> dataValues = {1, 0, 0, 0, 2, 0, -1, 3};

TEST(Placement, TheModulesResultIsWrittenIntoThePlacedPlanes)
{
    const Array sections = makeArray(5, 1, sectionValues);
    for (bool complex : {false, true}) {
        SCOPED_TRACE(complex ? "complex" : "real");
        const std::vector<double> imaginary(dataValues.rbegin(), dataValues.rend());
        const Array data = makeArray(4, 2, dataValues, complex ? &imaginary : nullptr);
        const CallResult plain = tarquen().call({sections.get(), data.get()});

        std::vector<double> re(8, NAN), im(8, NAN);
        ASSERT_TRUE(krPlaceNextArray(4, 2, complex, re.data(), complex ? im.data() : nullptr,
                                     true));
        {
            const CallResult placed = tarquen().call({sections.get(), data.get()});
            ASSERT_TRUE(placed.result);
            EXPECT_EQ(krGetPr(placed.result.get()), re.data());
            EXPECT_EQ(re, realPlane(plain.result.get()));
            if (complex) {
                EXPECT_EQ(krGetPi(placed.result.get()), im.data());
                EXPECT_EQ(im, imaginaryPlane(plain.result.get()));
            }
        }
        // Destroying the result freed only its record: the planes are still ours to read.
        EXPECT_EQ(re, realPlane(plain.result.get()));
        // Used up: the next call makes a result of its own.
        const CallResult again = tarquen().call({sections.get(), data.get()});
        EXPECT_NE(krGetPr(again.result.get()), re.data());
    }
}

TEST(Placement, PlanesAreClearedUnlessThePlacementSaysNot)
{
    // The probe's third scenario hands back a 2-by-1 result it never writes.
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "cleared" : "left");
        std::vector<double> plane(2, 7.0);
        ASSERT_TRUE(krPlaceNextArray(2, 1, 0, plane.data(), nullptr, clear));
        const Array result = callProbe(3);
        ASSERT_TRUE(result);
        EXPECT_EQ(krGetPr(result.get()), plane.data());
        EXPECT_EQ(plane, std::vector<double>(2, clear ? 0.0 : 7.0));
    }
}

TEST(Placement, OnlyAMatchingArrayMadeInACallTakesIt)
{
    std::vector<double> plane(3, 0.0);
    ASSERT_TRUE(krPlaceNextArray(3, 1, 0, plane.data(), nullptr, true));
    const Array outside(krCreateDoubleMatrix_730(3, 1, 0));
    EXPECT_NE(krGetPr(outside.get()), plane.data());
    const Array sections = makeArray(5, 1, sectionValues);
    const Array otherShape = makeArray(1, 3, {1, 2, 3});
    const std::vector<double> imaginary = {1, 1, 1};
    const Array complexData = makeArray(3, 1, {1, 2, 3}, &imaginary);
    for (const Array* data : {&otherShape, &complexData}) {
        const CallResult call = tarquen().call({sections.get(), data->get()});
        EXPECT_NE(krGetPr(call.result.get()), plane.data());
    }
    const Array matching = makeArray(3, 1, {1, 2, 3});
    const CallResult call = tarquen().call({sections.get(), matching.get()});
    EXPECT_EQ(krGetPr(call.result.get()), plane.data());
}

TEST(Placement, AFailedCallReleasesThePlacedArrayButNotItsPlanes)
{
    // The probe's second scenario makes a 3-by-3 complex array, then raises an error.
    std::vector<double> re(9, 1.0), im(9, 2.0);
    const size_t arraysBefore = krLiveArrayCount();
    ASSERT_TRUE(krPlaceNextArray(3, 3, 1, re.data(), im.data(), false));
    bool failed = false;
    EXPECT_FALSE(callProbe(2, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(krLiveArrayCount(), arraysBefore);
    EXPECT_EQ(re, std::vector<double>(9, 1.0));
    EXPECT_EQ(im, std::vector<double>(9, 2.0));
}

TEST(Placement, RefusedPlacementsLeaveNone)
{
    double memory[4] = {};
    struct Case {
        const char* name;
        size_t m, n;
        int complexity;
        double* pr;
        double* pi;
    };
    const Case cases[] = {
        {"empty shape", 0, 4, 0, memory, nullptr},
        {"no real plane", 2, 2, 0, nullptr, nullptr},
        {"complex without an imaginary plane", 2, 2, 1, memory, nullptr},
        {"real with an imaginary plane", 2, 2, 0, memory, memory},
        {"more doubles than memory holds", size_t(1) << 62, 8, 0, memory, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(krPlaceNextArray(2, 2, 0, memory, nullptr, true));
        EXPECT_FALSE(krPlaceNextArray(c.m, c.n, c.complexity, c.pr, c.pi, true));
        // The refusal dropped the placement before it.
        const Array sections = makeArray(5, 1, sectionValues);
        const Array data = makeArray(2, 2, {1, 2, 3, 4});
        const CallResult call = tarquen().call({sections.get(), data.get()});
        EXPECT_NE(krGetPr(call.result.get()), memory);
    }
    krClearArrayPlacement();
}

} // namespace
