// kelFunction through the stand-in host, loading the built module with dlopen as a host does.
#include <gtest/gtest.h>

#if defined(TARQUEN_MACHINE_X86)
#include <xmmintrin.h>
#endif

#include <cfenv>
#include <cmath>
#include <random>

#include "hostSupport.h"
#include "referenceCascade.h"
#include "testSupport.h"

namespace {

// Checks a cascade of second-order filter sections as a host sees it. Each test builds its own
// input arrays, a 5-by-L matrix with one section per column and a data matrix filtered column by
// column, and passes them to tarquen().call. The CallResult holds either a result array or an
// error identifier and message. Results are compared with a reference loop, with values worked out
// by hand, or with the result of a second call. Most comparisons go through sameBits or bitsOf, so
// the order and rounding of the arithmetic matter as well as its value.
constexpr const char* identifier = "Corvane:tarquen";
constexpr const char* shapeMessage = "Second-order section matrix must be a non-empty Lx6 matrix";

TEST(Gateway, RefusesBadArgumentsBeforeAllocatingAnything)
{
    // A single section whose only non-zero coefficient is c2 = 1. It is valid input, so the
    // argument-count cases below cannot fail because of its shape.
    const Array sections = makeArray(5, 1, {0, 0, 1, 0, 0});
    const Array data = makeArray(3, 1, {1, 2, 3});
    // Six and four rows sit on either side of the five that are accepted, and the 5-by-0 array has
    // the right row count but no section. All three must give the same shape message.
    const Array six = makeArray(6, 1, {0, 0, 1, 0, 0, 0});
    const Array four = makeArray(4, 1, {0, 0, 1, 0});
    const Array empty = makeArray(5, 0, {});
    struct Case {
        std::vector<const krArray*> arguments;
        const char* message;
    } cases[] = {
        {{}, "Not enough input arguments."},
        {{sections.get()}, "Not enough input arguments."},
        {{sections.get(), data.get(), data.get()}, "Too many input arguments."},
        {{six.get(), data.get()}, shapeMessage},
        {{four.get(), data.get()}, shapeMessage},
        {{empty.get(), data.get()}, shapeMessage},
    };
    for (const Case& c : cases) {
        const CallResult call = tarquen().call(c.arguments);
        EXPECT_FALSE(call.result) << c.message;
        EXPECT_EQ(call.identifier, identifier);
        EXPECT_EQ(call.message, c.message);
    }
    // The input arrays are still held here, so the expected zero means that the refused calls
    // themselves left no block behind.
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

// The four real/complex combinations on multi-column data, against the reference loop.
TEST(Gateway, EachCombinationMatchesReferenceLoop)
{
    std::mt19937_64 random(11);
    // 257 is 256 + 1, so splitting a column into blocks of 2, 4, 8 or any larger power of two up
    // to 256 leaves one sample over. With three columns and five sections, pairing those up leaves
    // a remainder too.
    const size_t R = 257, C = 3, L = 5, n = R * C;
    const auto sRe = randomStableSections(random, L);
    const auto sIm = randomValues(random, 5 * L, 0.05);
    const auto xRe = randomValues(random, n), xIm = randomValues(random, n);
    const std::vector<double> zeros(n, 0.0), sectionZeros(5 * L, 0.0);

    for (bool sectionsComplex : {false, true})
        for (bool dataComplex : {false, true}) {
            // A non-null third plane is what makes the array complex; nullptr gives a real one.
            // The same values therefore serve all four combinations.
            const Array sections = makeArray(5, L, sRe, sectionsComplex ? &sIm : nullptr);
            const Array data = makeArray(R, C, xRe, dataComplex ? &xIm : nullptr);
            const CallResult call = tarquen().call({sections.get(), data.get()});
            ASSERT_TRUE(call.result) << call.message;
            const krArray* y = call.result.get();
            EXPECT_EQ(krGetM(y), R);
            EXPECT_EQ(krGetN(y), C);
            // This has to be an assertion that stops the test, because the imaginary plane is read
            // below whenever either input is complex.
            ASSERT_EQ(krIsComplex(y), sectionsComplex || dataComplex);
            // Real coefficients never mix the two data planes, so a complex result must equal two
            // separate real runs, one over xRe and one over xIm.
            if (!sectionsComplex) {
                EXPECT_TRUE(sameBits(reference::cascadeReal(xRe, sRe, R, C), krGetPr(y)));
                if (dataComplex) {
                    EXPECT_TRUE(sameBits(reference::cascadeReal(xIm, sRe, R, C), krGetPi(y)));
                }
            } else {
                // The reference takes both planes for data and sections, so real data is given an
                // explicit plane of zeros here.
                const auto expected = reference::cascadeComplex(
                    {xRe, dataComplex ? xIm : zeros}, {sRe, sIm}, R, C);
                EXPECT_TRUE(sameBits(expected.re, krGetPr(y)));
                EXPECT_TRUE(sameBits(expected.im, krGetPi(y)));
            }
        }
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

TEST(Gateway, EmptyDataGivesEmptyResultOfTheRightComplexity)
{
    const std::vector<double> re = {0.5, 0.25, 1, 2, 3}, im = {0, 0, 1, 0, 0};
    // The shape must survive as given: 4-by-0 data gives a 4-by-0 result, not 0-by-0.
    for (auto [rows, columns] : {std::pair<size_t, size_t>{0, 3}, {4, 0}, {0, 0}})
        for (bool sectionsComplex : {false, true})
            for (bool dataComplex : {false, true}) {
                const Array sections = makeArray(5, 1, re, sectionsComplex ? &im : nullptr);
                const std::vector<double> none;
                // The imaginary plane has no elements, but its address is not null, so the array
                // still counts as complex.
                const Array data = makeArray(rows, columns, none, dataComplex ? &none : nullptr);
                const CallResult call = tarquen().call({sections.get(), data.get()});
                ASSERT_TRUE(call.result) << call.message;
                EXPECT_EQ(krGetM(call.result.get()), rows);
                EXPECT_EQ(krGetN(call.result.get()), columns);
                EXPECT_EQ(krIsComplex(call.result.get()), sectionsComplex || dataComplex);
            }
}

TEST(Gateway, ResultIsStoredEvenWhenNoResultIsAskedFor)
{
    const Array sections = makeArray(5, 1, {0, 0, 2, 0, 0});
    const Array data = makeArray(2, 1, {1, 3});
    // The second argument is the number of results asked for. Even with 0, the result must be
    // there to read: c2 = 2 with no feedback turns {1, 3} into {2, 6}.
    const CallResult call = tarquen().call({sections.get(), data.get()}, 0);
    ASSERT_TRUE(call.result);
    EXPECT_EQ(realPlane(call.result.get()), (std::vector<double>{2, 6}));
}

// The impulse response of one section, worked out by hand from the recurrence:
//   y0 = c2,  y1 = c2·c0 + c3,  y2 = (c2·(c0·c0 + c1) + c3·c0) + c4.
TEST(Gateway, ImpulseResponseFollowsTheRecurrence)
{
    const double c0 = 0.3, c1 = -0.7, c2 = 1.1, c3 = 0.9, c4 = -0.45;
    const Array sections = makeArray(5, 1, {c0, c1, c2, c3, c4});
    const Array data = makeArray(3, 1, {1, 0, 0});
    const CallResult call = tarquen().call({sections.get(), data.get()});
    ASSERT_TRUE(call.result);
    // The grouping follows the order of the additions, since the comparison is bit for bit. In
    // round figures w2 = 0.09 - 0.7 = -0.61, so y2 = -0.671 + 0.27 - 0.45 = -0.851.
    const double c0c0 = c0 * c0, w2 = c0c0 + c1, c2w2 = c2 * w2, c3c0 = c3 * c0;
    const double expected[] = {c2, c2 * c0 + c3, (c2w2 + c3c0) + c4};
    EXPECT_TRUE(sameBits(expected, krGetPr(call.result.get()), 3));
}

// Fusing c2·c0 + c3 into one rounding would keep the 2^-60 that the rounded product drops.
TEST(Gateway, ProductsAreRoundedBeforeTheyAreAdded)
{
    // The exact square is 1 + 2^-29 + 2^-60. A double near 1 has steps of 2^-52, so the rounded
    // product is 1 + 2^-29, and adding c3 = -1 leaves exactly 2^-29.
    const double c = 1 + 0x1p-30;
    ASSERT_NE(std::fma(c, c, -1.0), 0x1p-29) << "the case must be sensitive to fusion";
    // With c0 = c2 = c and c3 = -1, the second output for an impulse is c·c - 1, the sum that
    // tells the two roundings apart.
    const Array sections = makeArray(5, 1, {c, 0, c, -1, 0});
    const Array data = makeArray(2, 1, {1, 0});
    const CallResult call = tarquen().call({sections.get(), data.get()});
    ASSERT_TRUE(call.result);
    EXPECT_EQ(bitsOf(krGetPr(call.result.get())[1]), bitsOf(0x1p-29));
}

TEST(Gateway, PassThroughSectionTurnsLeadingNegativeZeroPositive)
{
    // Adding the zero state to -0.0 gives +0.0 when rounding to nearest, hence the changed sign of
    // the first sample. 1e-310 is subnormal and would come back as 0 if small values were flushed.
    const std::vector<double> x = {-0.0, 1.5, -2.25, 1e-310, -1e300};
    const std::vector<double> none(5 * 1, 0.0), pass = {0, 0, 1, 0, 0};
    for (bool sectionsComplex : {false, true})
        for (bool dataComplex : {false, true}) {
            const Array sections = makeArray(5, 1, pass, sectionsComplex ? &none : nullptr);
            const Array data = makeArray(5, 1, x, dataComplex ? &x : nullptr);
            const CallResult call = tarquen().call({sections.get(), data.get()});
            ASSERT_TRUE(call.result);
            const auto y = realPlane(call.result.get());
            // Compared as bits because == treats -0.0 and +0.0 as equal.
            EXPECT_EQ(bitsOf(y[0]), bitsOf(+0.0));
            for (size_t i = 1; i < x.size(); ++i)
                EXPECT_EQ(y[i], x[i]) << i;
            if (dataComplex) {
                EXPECT_EQ(bitsOf(imaginaryPlane(call.result.get())[0]), bitsOf(+0.0));
            }
        }
}

TEST(Gateway, ColumnsStartFromZeroStateAndDoNotLeakIntoEachOther)
{
    // The first section has feedback 1.9 and -0.95, so its poles have magnitude sqrt(0.95), about
    // 0.975, and its state dies away slowly. Anything carried over from the loud column would
    // plainly show in the quiet one.
    const std::vector<double> s = {1.9, -0.95, 1, 0.5, 0.25, 0.5, 0.1, 2, 0, -1};
    const std::vector<double> loud = {1e6, -3e5, 7e5, 1e6, 2e6, 1e6};
    const std::vector<double> quiet = {1, 0, 0, 0, 0, 0};
    std::vector<double> both = loud;
    both.insert(both.end(), quiet.begin(), quiet.end());
    const Array sections = makeArray(5, 2, s);
    const Array twoColumns = makeArray(6, 2, both);
    const Array alone = makeArray(6, 1, quiet);
    const CallResult together = tarquen().call({sections.get(), twoColumns.get()});
    const CallResult single = tarquen().call({sections.get(), alone.get()});
    ASSERT_TRUE(together.result && single.result);
    // Columns are stored one after another, so an offset of six rows reaches the second column.
    EXPECT_TRUE(sameBits(krGetPr(single.result.get()), krGetPr(together.result.get()) + 6, 6));
}

// One row of C values is C one-sample columns: each output is c2·x from zero state.
TEST(Gateway, OneRowIsFilteredAsOneSampleColumns)
{
    // The non-zero c0, c1, c3 and c4 expose a row treated as one signal: its second output would
    // be 3·(-2 + 0.5·1) + 7·1 = 2.5 instead of -6.
    const Array sections = makeArray(5, 1, {0.5, 0.25, 3, 7, 11});
    const Array data = makeArray(1, 4, {1, -2, 0.1, 5});
    const CallResult call = tarquen().call({sections.get(), data.get()});
    ASSERT_TRUE(call.result);
    const double expected[] = {3 * 1.0, 3 * -2.0, 3 * 0.1, 3 * 5.0};
    EXPECT_TRUE(sameBits(expected, krGetPr(call.result.get()), 4));
}

// Data flagged complex takes the complex path even when every imaginary part is zero: the
// result is complex, and its planes are what the real and the complex paths give.
TEST(Gateway, ComplexFlaggedDataWithZeroImaginaryPartsTakesTheComplexPath)
{
    std::mt19937_64 random(12);
    const size_t R = 40, C = 2, L = 3;
    const auto s = randomStableSections(random, L), sIm = randomValues(random, 5 * L, 0.1);
    const auto x = randomValues(random, R * C);
    const std::vector<double> zeros(R * C, 0.0);

    const Array sections = makeArray(5, L, s);
    const Array flagged = makeArray(R, C, x, &zeros);
    const CallResult split = tarquen().call({sections.get(), flagged.get()});
    ASSERT_TRUE(split.result && krIsComplex(split.result.get()));
    EXPECT_TRUE(sameBits(reference::cascadeReal(x, s, R, C), krGetPr(split.result.get())));
    // The bit comparison demands +0.0 throughout; a -0.0 in the imaginary plane would fail.
    EXPECT_TRUE(sameBits(zeros, krGetPi(split.result.get())));

    const Array complexSections = makeArray(5, L, s, &sIm);
    const Array real = makeArray(R, C, x);
    const CallResult fromFlagged = tarquen().call({complexSections.get(), flagged.get()});
    const CallResult fromReal = tarquen().call({complexSections.get(), real.get()});
    ASSERT_TRUE(fromFlagged.result && fromReal.result);
    // With complex sections, data without an imaginary plane must give the same bits as data with
    // a plane of zeros.
    EXPECT_TRUE(sameBits(realPlane(fromReal.result.get()), krGetPr(fromFlagged.result.get())));
    EXPECT_TRUE(
        sameBits(imaginaryPlane(fromReal.result.get()), krGetPi(fromFlagged.result.get())));
}

TEST(Gateway, SwappingDataPlanesSwapsResultPlanes)
{
    std::mt19937_64 random(13);
    const size_t R = 50, C = 3, L = 4;
    const auto s = randomStableSections(random, L);
    const auto a = randomValues(random, R * C), b = randomValues(random, R * C);
    const Array sections = makeArray(5, L, s);
    const Array ab = makeArray(R, C, a, &b), ba = makeArray(R, C, b, &a);
    const CallResult yab = tarquen().call({sections.get(), ab.get()});
    const CallResult yba = tarquen().call({sections.get(), ba.get()});
    ASSERT_TRUE(yab.result && yba.result);
    // Each plane passes through the same real filter, so the result for a must not depend on
    // whether a arrives as the real or the imaginary plane.
    EXPECT_TRUE(sameBits(realPlane(yab.result.get()), krGetPi(yba.result.get())));
    EXPECT_TRUE(sameBits(imaginaryPlane(yab.result.get()), krGetPr(yba.result.get())));
}

TEST(Gateway, ComplexSectionsAgreeInValueWithTheRealCases)
{
    const std::vector<double> x = {1.5, -2, 0.25, 4}, xi = {-3, 0.5, 8, -1};
    const std::vector<double> zeros5(5, 0.0), zeros4(4, 0.0);
    // Real sections carried as complex, on real data: cascadeReal's values, zero imaginary part.
    const std::vector<double> s = {0.5, -0.25, 2, 1, -1};
    const Array realSections = makeArray(5, 1, s);
    const Array complexSections = makeArray(5, 1, s, &zeros5);
    const Array data = makeArray(4, 1, x);
    const CallResult real = tarquen().call({realSections.get(), data.get()});
    const CallResult complex = tarquen().call({complexSections.get(), data.get()});
    ASSERT_TRUE(real.result && complex.result);
    // Compared by value, not by bits, so zeros of opposite sign count as equal here and in the
    // next check.
    EXPECT_EQ(realPlane(real.result.get()), realPlane(complex.result.get()));
    EXPECT_EQ(imaginaryPlane(complex.result.get()), zeros4);

    // c2 = i multiplies every sample by i: (vr, vi) becomes (-vi, vr).
    const std::vector<double> timesIRe = {0, 0, 0, 0, 0}, timesIIm = {0, 0, 1, 0, 0};
    const Array timesI = makeArray(5, 1, timesIRe, &timesIIm);
    const Array complexData = makeArray(4, 1, x, &xi);
    const CallResult rotated = tarquen().call({timesI.get(), complexData.get()});
    ASSERT_TRUE(rotated.result);
    for (size_t i = 0; i < 4; ++i) {
        // For the first sample, (1.5 - 3i)·i = 3 + 1.5i, which is -xi[0] and x[0].
        EXPECT_EQ(krGetPr(rotated.result.get())[i], -xi[i]);
        EXPECT_EQ(krGetPi(rotated.result.get())[i], x[i]);
    }
}

TEST(Gateway, LeavesTheFloatingPointControlStateAsItFoundIt)
{
    const Array sections = makeArray(5, 1, {0.5, 0.25, 3, 7, 11});
    // The samples put the arithmetic under strain: 1e-310 is subnormal, and 3·1e308 exceeds the
    // largest double and overflows to infinity.
    const Array data = makeArray(3, 1, {1e-310, 1e308, 3});
    std::fenv_t before, after;
    std::fegetenv(&before);
#if defined(TARQUEN_MACHINE_X86)
    const unsigned csr = _mm_getcsr();
#else
    const int rounding = std::fegetround();
#endif
    ASSERT_TRUE(tarquen().call({sections.get(), data.get()}).result);
    std::fegetenv(&after);
#if defined(TARQUEN_MACHINE_X86)
    // The low six bits are sticky exception flags, which ordinary arithmetic may set, as the
    // overflow here does. The bits left after masking include the rounding mode, the exception
    // masks and the subnormal handling, and those must not change.
    EXPECT_EQ(_mm_getcsr() & ~0x3fu, csr & ~0x3fu) << "control bits, flags aside";
    // The x87 unit keeps its own control word, which the SSE register read above does not cover.
    EXPECT_EQ(after.__control_word, before.__control_word);
#elif defined(TARQUEN_MACHINE_NEON)
    EXPECT_EQ(std::fegetround(), rounding);
    // Exception flags live in a separate status register on this platform, so the control register
    // can be compared without a mask.
    EXPECT_EQ(after.__fpcr, before.__fpcr) << "the control register";
#else
    EXPECT_EQ(std::fegetround(), rounding);
#endif
}

} // namespace
