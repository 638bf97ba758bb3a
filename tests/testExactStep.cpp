// The exact form's step on its own: its error-free pieces against exact results (a fused
// multiply-add gives a product's error exactly; a sum's error is exact in 113-bit arithmetic), and
// whole cascades on hard designs against the transposed recurrence worked out in 113-bit
// arithmetic from the same double inputs, including values near the end of the range; then the
// kernels' NaNs, sign and payload, against the plain loop of the recurrence (referenceExact.h) on
// every path and arrangement, and the kernels against the plain transposed form where values
// overflow.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/step/exactStep.h"
#include "kernels/dispatch/filter.h"
#include "kernels/dispatch/kernelPaths.h"
#include "pathLanes.h" // the baseline path's
#include "randomCascades.h"
#include "referenceExact.h"

// Registers of two lanes are kept in vectors; their alignment attribute is not part of the type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace {

#if defined(__SIZEOF_FLOAT128__)
using Quad = __float128;
#else
using Quad = long double;
static_assert(LDBL_MANT_DIG >= 113, "the oracle needs 113-bit arithmetic");
#endif

using namespace TARQUEN_ISA;

// The error-free pieces: a product's error is fma(x, c, −p) exactly; a sum's error is the exact sum
// (in 113 bits, wide enough for two doubles within 2^56 of each other) less its rounding.
TEST(ExactStep, PiecesAreErrorFree)
{
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-400, 400);
    std::uniform_int_distribution<int> sign(0, 1);
    auto draw = [&](int lowest, int highest) {
        const int e = std::uniform_int_distribution<int>(lowest, highest)(random);
        return (sign(random) ? -1.0 : 1.0) * std::ldexp(mantissa(random), e);
    };
    for (int n = 0; n < 200000; ++n) {
        // Coefficients anywhere, values anywhere, the products well inside the range; then the
        // largest values, whose Veltkamp split would overflow.
        const double c = n % 4 == 3 ? draw(990, 1010) : draw(-30, 10);
        const double x = n % 4 == 3 ? draw(-60, 10) : n % 4 == 2 ? draw(990, 1010) : draw(-300, 300);
        const ExactCoefficient<double> split = exactCoefficient(c);
        ASSERT_EQ(split.high + split.low, c);
        const double p = x * c;
        ASSERT_EQ(productError(split, splitValue(x), p), std::fma(x, c, -p)) << c << " " << x;

        const double a = draw(-300, 300);
        const double b = a * draw(-55, 0);
        const DoubleDouble<double> s = twoSum(a, b);
        ASSERT_EQ(s.hi, a + b);
        ASSERT_TRUE(Quad(s.lo) == (Quad(a) + Quad(b)) - Quad(s.hi)) << a << " " << b;
    }
    // The split of a value is exact and cannot overflow, up to the largest double.
    for (double x : {DBL_MAX, -DBL_MAX, 0x1.fffffffffffffp1000, DBL_MIN, 0x1p-1074, 0.0, -0.0}) {
        const SplitValue<double> s = splitValue(x);
        EXPECT_EQ(s.high + s.low, x);
        EXPECT_TRUE(std::isfinite(s.low));
    }
}

// Sections as five coefficients each (c0 = −a1, c1 = −a2, b0, b1, b2), from scipy's designs.
struct Design {
    const char* name;
    std::vector<double> sections;
    double offset;
};

// Drift high-passes and low band-passes, the designs where both classic forms lose digits most.
const Design hardDesigns[] = {
    {"butter(4, 0.1 Hz, 'hp') at 1 kHz",
     {0x1.ffb3eea60b978p+0, -0x1.ff67ea894b15bp-1, 0x1.ff947134471dap-1, -0x1.ff947134471dap+0,
      0x1.ff947134471dap-1, 0x1.ffe07740abf12p+0, -0x1.ffc0fbbfb2bf8p-1, 1, -2, 1},
     1000},
    {"butter(4, [0.01, 1] Hz) at 100 Hz",
     {0x1.e38993586c683p+0, -0x1.c8ec0543b1788p-1, 0x1.cfbb7b3b81b99p-21, 0x1.cfbb7b3b81b99p-20,
      0x1.cfbb7b3b81b99p-21, 0x1.f33cc276879a6p+0, -0x1.e8700a828dfa0p-1, 1, 2, 1,
      0x1.ffb2d8bd53823p+0, -0x1.ff65bf2ed72c3p-1, 1, -2, 1, 0x1.ffe0ea51165fep+0,
      -0x1.ffc1e1f3d5999p-1, 1, -2, 1},
     5},
    {"butter(2, 0.01 Hz) at 1 kHz",
     {0x1.fffa2d3743097p+0, -0x1.fff45a906f158p-1, 0x1.0f4814c9c411cp-30, 0x1.0f4814c9c411cp-29,
      0x1.0f4814c9c411cp-30},
     1000},
    {"butter(4, 1e-4)",
     {0x1.ffd9f6276bae7p+0, -0x1.ffb3ef9e63483p-1, 0x1.5ecf29363aabfp-51, 0x1.5ecf29363aabfp-50,
      0x1.5ecf29363aabfp-51, 0x1.fff03ccbeaae5p+0, -0x1.ffe07ce7862aap-1, 1, 2, 1},
     3},
    {"cheby2(6, 60, 0.01, 'hp')",
     {0x1.e72b2b9984153p+0, -0x1.cfa7790e3708dp-1, 0x1.cfab1bb691ce1p-1, -0x1.cfa72f10b2c15p+0,
      0x1.cfab1bb691ce3p-1, 0x1.ed4e964da4389p+0, -0x1.dc289cd7a0e7cp-1, 1, -0x1.ffdfa86f70407p+0,
      1, 0x1.f8650e33e1c4ap+0, -0x1.f295b8f9bb5abp-1, 1, -0x1.ffc3a7c5c497ep+0,
      0x1.fffffffffffffp-1},
     100},
};

template <class Lanes>
Lanes broadcast(double v);
template <>
double broadcast<double>(double v)
{
    return v;
}
template <>
Pair broadcast<Pair>(double v)
{
    return bothLanes(v);
}

// The cascade through the exact step, one value a column side by side in the lanes of Lanes.
template <class Lanes>
std::vector<Lanes> exactCascade(const std::vector<double>& sections, const std::vector<Lanes>& x,
                                Lanes zero)
{
    const size_t L = sections.size() / 5;
    std::vector<ExactCoefficient<Lanes>> c(5 * L);
    for (size_t n = 0; n < 5 * L; ++n) {
        const ExactCoefficient<double> s = exactCoefficient(sections[n]);
        c[n] = {broadcast<Lanes>(s.value), broadcast<Lanes>(s.high), broadcast<Lanes>(s.low)};
    }
    std::vector<DoubleDouble<Lanes>> s1(L, {zero, zero}), s2(L, {zero, zero});
    std::vector<Lanes> y;
    for (Lanes v : x) {
        DoubleDouble<Lanes> u{v, zero};
        for (size_t k = 0; k < L; ++k)
            u = sectionStep(&c[5 * k], s1[k], s2[k], u);
        y.push_back(roundedValue(u));
    }
    return y;
}

// The same recurrence in 113-bit arithmetic on the same doubles.
std::vector<Quad> quadCascade(const std::vector<double>& sections, const std::vector<double>& x)
{
    const size_t L = sections.size() / 5;
    std::vector<Quad> z1(L, 0), z2(L, 0), y;
    for (double sample : x) {
        Quad v = sample;
        for (size_t k = 0; k < L; ++k) {
            const double* c = &sections[5 * k];
            const Quad out = Quad(c[2]) * v + z1[k];
            z1[k] = Quad(c[3]) * v + Quad(c[0]) * out + z2[k];
            z2[k] = Quad(c[4]) * v + Quad(c[1]) * out;
            v = out;
        }
        y.push_back(v);
    }
    return y;
}

// The largest error in units in the last place of the reference's largest magnitude.
double errorInUlps(const std::vector<double>& y, const std::vector<Quad>& reference)
{
    Quad largest = 0, worst = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const Quad r = reference[i] < 0 ? -reference[i] : reference[i];
        const Quad e = Quad(y[i]) - reference[i];
        largest = r > largest ? r : largest;
        worst = (e < 0 ? -e : e) > worst ? (e < 0 ? -e : e) : worst;
    }
    return double(worst) / std::ldexp(1.0, std::ilogb(double(largest)) - 52);
}

std::vector<double> noiseWithOffset(size_t n, double offset, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise;
    std::vector<double> x(n);
    for (double& v : x)
        v = noise(random) + offset;
    return x;
}

TEST(ExactStep, IsWithinAnUlpOrSoOnHardDesigns)
{
    for (const Design& d : hardDesigns) {
        const std::vector<double> x = noiseWithOffset(20000, d.offset, 1);
        const std::vector<double> y = exactCascade(d.sections, x, 0.0);
        const double ulps = errorInUlps(y, quadCascade(d.sections, x));
        EXPECT_LE(ulps, 2.0) << d.name;
        RecordProperty(d.name, std::to_string(ulps));

        // Two columns in the lanes of one register, each the bits of its column alone.
        const std::vector<double> x2 = noiseWithOffset(20000, -d.offset, 2);
        std::vector<Pair> both(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            both[i] = pairOf(x[i], x2[i]);
        const std::vector<Pair> y2 = exactCascade(d.sections, both, zeroPair());
        const std::vector<double> alone2 = exactCascade(d.sections, x2, 0.0);
        for (size_t i = 0; i < x.size(); ++i) {
            double lanes[2];
            storeLanes(lanes, y2[i]);
            ASSERT_EQ(std::memcmp(&y[i], &lanes[0], 8), 0) << d.name << " row " << i;
            ASSERT_EQ(std::memcmp(&alone2[i], &lanes[1], 8), 0) << d.name << " row " << i;
        }
    }
}

// The plain transposed recurrence in double arithmetic, one column from rest.
std::vector<double> plainTransposed(const std::vector<double>& sections, std::vector<double> x)
{
    const size_t L = sections.size() / 5;
    std::vector<double> z(2 * L, 0.0);
    for (double& v : x)
        for (size_t k = 0; k < L; ++k) {
            const double* c = &sections[5 * k];
            const double out = c[2] * v + z[2 * k];
            z[2 * k] = (c[3] * v + c[0] * out) + z[2 * k + 1];
            z[2 * k + 1] = c[4] * v + c[1] * out;
            v = out;
        }
    return x;
}

// Near the end of the range, where splitting by 134217729·x would overflow: results the transposed
// form gives finite stay finite and as exact as anywhere else.
TEST(ExactStep, StaysFiniteNearTheEndOfTheRange)
{
    struct Case {
        const char* name;
        std::vector<double> sections;
        double scale;
    };
    const Case cases[] = {
        {"pass-through", {0, 0, 1, 0, 0}, 0x1.fp1023},
        {"recursive, gain up to 2", {0.5, 0, 1, 0, 0}, 0x1.cp1022},
        {"resonant", {0x1.ffb3eea60b978p+0, -0x1.ff67ea894b15bp-1, 0x1p-20, 0, 0}, 0x1p1010},
        {"huge coefficient", {0, 0, 0x1.8p1020, 0x1p1000, 0}, 0x1p2},
    };
    for (const Case& t : cases) {
        std::vector<double> x = noiseWithOffset(2000, 0, 3);
        double largest = 0;
        for (double v : x)
            largest = std::fmax(largest, std::fabs(v));
        for (double& v : x)
            v = v / largest * t.scale;
        // The transposed form's own result is finite here.
        for (double v : plainTransposed(t.sections, x))
            ASSERT_TRUE(std::isfinite(v)) << t.name;
        const std::vector<double> y = exactCascade(t.sections, x, 0.0);
        for (double v : y)
            ASSERT_TRUE(std::isfinite(v)) << t.name;
        EXPECT_LE(errorInUlps(y, quadCascade(t.sections, x)), 2.0) << t.name;
    }
}

} // namespace

namespace {

// NaNs of every sign and payload among infinities and huge values, on every path and arrangement
// (columns in lanes with every count of leftover columns, one column's sections in lanes, long
// cascades), column-major and row-major in place in pieces with the state carried: each NaN the
// bits of the plain loop's, sign and payload (the table of testFilterPieces compares every other
// value and layout, and no NaN's bits).
// The plain loop in the kernels' ordered instructions, whose operands keep their order, so that
// a NaN from two NaNs comes out as the kernels' does; plain operators leave the order to the
// compiler, which may swap them.
struct OrderedOps {
    static double add(double a, double b) { return TARQUEN_ISA::sum(a, b); }
    static double sub(double a, double b) { return TARQUEN_ISA::difference(a, b); }
    static double mul(double value, double c) { return TARQUEN_ISA::product(c, value); }
};

// Every path's exact kernel that this processor runs, and the one a call dispatches to.
struct ExactPath {
    const char* name;
    decltype(&baseline::filterReal<ExactForm>) kernel;
};
std::vector<ExactPath> exactPaths()
{
    std::vector<ExactPath> paths;
    for (const KernelPath<ExactForm>& p : kernelPaths<ExactForm>)
        if (p.usable())
            paths.push_back({p.name, p.filterReal});
    paths.push_back({"as called", ::filterReal<ExactForm>});
    return paths;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), 8 * a.size()) == 0);
}

TEST(ExactKernels, CarryEveryNaNsBitsAsThePlainLoopDoes)
{
    const std::vector<ExactPath> paths = exactPaths();
    const double nans[] = {std::nan(""), -std::nan(""), std::nan("0x5a5a"), -std::nan("0x123")};
    std::mt19937_64 random(24);
    std::uniform_int_distribution<int> pick(0, 40);
    for (size_t L : {1, 3, 5, 9, 17, 33})
        for (size_t C : {1, 2, 3, 4, 5, 9}) {
            const size_t R = 40;
            const std::vector<double> sections = randomStableSections(random, L);
            std::vector<double> x = randomValues(random, R * C);
            for (double& v : x) {
                const int k = pick(random);
                v = k < 4 ? nans[k] : k == 4 ? INFINITY : k == 5 ? -INFINITY
                          : k < 8 ? v * 1e307 : v;
            }
            // The plain loop, column by column, from a random state.
            std::vector<double> state0(4 * L * C);
            for (double& s : state0)
                s = randomValues(random, 1)[0];
            for (size_t n = 1; n < state0.size(); n += 2)
                state0[n] *= 0x1p-60;
            std::vector<double> expected(R * C), expectedState = state0;
            referenceExact::realFrom<OrderedOps>(x.data(), expected.data(), sections.data(), C,
                                                 R, L, expectedState.data());
            for (const ExactPath& p : paths) {
                const std::string where = std::string(p.name) + " L=" + std::to_string(L) +
                                          " C=" + std::to_string(C) + " R=" +
                                          std::to_string(R);
                // Column-major, whole.
                std::vector<double> y(R * C), state = state0;
                p.kernel(sections.data(), L, x.data(), y.data(), R, C, 1, ptrdiff_t(R),
                         state.data());
                ASSERT_TRUE(sameBits(y, expected)) << where;
                ASSERT_TRUE(sameBits(state, expectedState)) << where;
                // Row-major, in place, in three pieces.
                std::vector<double> t(R * C);
                for (size_t j = 0; j < C; ++j)
                    for (size_t i = 0; i < R; ++i)
                        t[i * C + j] = x[j * R + i];
                state = state0;
                const size_t cuts[] = {0, R / 3, R / 3 + (R > 3), R};
                for (size_t piece = 0; piece < 3; ++piece)
                    p.kernel(sections.data(), L, t.data() + cuts[piece] * C,
                             t.data() + cuts[piece] * C, cuts[piece + 1] - cuts[piece], C,
                             ptrdiff_t(C), 1, state.data());
                for (size_t j = 0; j < C; ++j)
                    for (size_t i = 0; i < R; ++i)
                        y[j * R + i] = t[i * C + j];
                ASSERT_TRUE(sameBits(y, expected)) << where << " in pieces";
                ASSERT_TRUE(sameBits(state, expectedState)) << where << " in pieces";
            }
        }
}

// Zeros of both signs, in the data, the state and the coefficients, and the smallest values:
// every path gives the plain loop's bits, the signs of zeros included, in results and state.
TEST(ExactKernels, PutSignedZerosWhereThePlainLoopDoes)
{
    const std::vector<ExactPath> paths = exactPaths();
    const double values[] = {0.0, -0.0, 0x1p-1074, -0x1p-1074, 1.0, -1.0};
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> pick(0, 17);
    for (size_t L : {1, 4, 5, 16, 17})
        for (size_t C : {1, 4, 5}) {
            const size_t R = 30;
            // Zero coefficients among the stable sections' own, so that products are ±0 too.
            std::vector<double> sections = randomStableSections(random, L);
            for (double& c : sections)
                c = pick(random) < 4 ? (pick(random) < 9 ? 0.0 : -0.0) : c;
            std::vector<double> x(R * C), state0(4 * L * C);
            for (double& v : x) {
                const int k = pick(random);
                v = k < 6 ? values[k] : k < 12 ? -0.0 : 0.0;
            }
            for (double& v : state0)
                v = pick(random) < 9 ? -0.0 : 0.0;
            std::vector<double> expected(R * C), expectedState = state0;
            referenceExact::realFrom<OrderedOps>(x.data(), expected.data(), sections.data(), C,
                                                 R, L, expectedState.data());
            for (const ExactPath& p : paths) {
                std::vector<double> y(R * C), state = state0;
                p.kernel(sections.data(), L, x.data(), y.data(), R, C, 1, ptrdiff_t(R),
                         state.data());
                const std::string where = std::string(p.name) + " L=" + std::to_string(L) +
                                          " C=" + std::to_string(C);
                EXPECT_TRUE(sameBits(y, expected)) << where;
                EXPECT_TRUE(sameBits(state, expectedState)) << where;
            }
        }
}

} // namespace

namespace {

// Beside the plain transposed form on the same path: where it is finite so is the exact form, up to
// amplitudes of 1e306 on designs whose delay values run far above the data; where it gives ±∞ or
// NaN the exact form gives the same, NaN with the same bits.
TEST(ExactKernels, AreFiniteInfiniteAndNaNWhereTheTransposedFormIs)
{
    std::vector<std::vector<double>> designs;
    for (const Design& d : hardDesigns)
        designs.push_back(d.sections);
    std::mt19937_64 random(7);
    designs.push_back(randomStableSections(random, 5));
    const double nans[] = {std::nan(""), -std::nan("0x77")};
    size_t finite = 0, infinite = 0, nan = 0;
    for (size_t i = 0; i < pathCount; ++i) {
        const KernelPath<ExactForm>& exact = kernelPaths<ExactForm>[i];
        const KernelPath<TransposedForm>& plain = kernelPaths<TransposedForm>[i];
        if (!exact.usable())
            continue;
        for (const std::vector<double>& sections : designs)
            for (double amplitude : {1e300, 1e302, 1e306})
                for (bool special : {false, true}) {
                    const size_t L = sections.size() / 5, R = 1000, C = 3;
                    std::vector<double> x = noiseWithOffset(R * C, 1, unsigned(L));
                    for (double& v : x)
                        v *= amplitude;
                    if (special)
                        for (size_t n = 0; n < x.size(); n += 97)
                            x[n] = n % 3 == 0 ? INFINITY : n % 3 == 1 ? -INFINITY : nans[n % 2];
                    std::vector<double> yExact(R * C), yPlain(R * C), sExact(4 * L * C, 0.0),
                        sPlain(2 * L * C, 0.0);
                    exact.filterReal(sections.data(), L, x.data(), yExact.data(), R, C, 1,
                                     ptrdiff_t(R), sExact.data());
                    plain.filterReal(transposedLayout(sections).data(), L, x.data(),
                                     yPlain.data(), R, C, 1, ptrdiff_t(R), sPlain.data());
                    for (size_t n = 0; n < yPlain.size(); ++n) {
                        const double p = yPlain[n], e = yExact[n];
                        const std::string where = std::string(exact.name) + " L=" +
                                                  std::to_string(L) + " amplitude " +
                                                  std::to_string(amplitude) + " row " +
                                                  std::to_string(n);
                        if (std::isfinite(p)) {
                            ++finite;
                            ASSERT_TRUE(std::isfinite(e)) << where << ": " << e;
                        } else if (std::isinf(p)) {
                            ++infinite;
                            ASSERT_EQ(e, p) << where;
                        } else {
                            ++nan;
                            ASSERT_EQ(std::memcmp(&e, &p, 8), 0) << where << ": " << e;
                        }
                    }
                }
    }
    EXPECT_GT(infinite, 0u);
    EXPECT_GT(nan, 0u);
    RecordProperty("finiteInfiniteNaN", std::to_string(finite) + ", " +
                                                std::to_string(infinite) + ", " +
                                                std::to_string(nan));
}

} // namespace
