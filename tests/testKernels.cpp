// The module's kernels and the paths beyond the table of testFilterPieces: signals decaying into
// subnormals, calls on either side of the path choice, the same bits on every path and call size
// for NaN, infinities and overflow, and a lone NaN carried sign and payload in every form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "kelHostApi.h"
#include "kernels/cascade.h"
#include "kernels/dispatch/filter.h"
#include "testPaths.h"
#include "pathCases.h"
#include "referenceCascade.h"
#include "testSupport.h"

namespace {

using Path = TestPath;

class Kernels : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        if (!GetParam().usable())
            GTEST_SKIP() << "this processor lacks " << GetParam().name;
    }
    const Path& path() const { return GetParam(); }
};

struct Shape {
    size_t rows, columns, sections;
};

// An impulse through lightly damped sections decays through the whole subnormal range, where
// arithmetic on many processors is slow and where flushing to zero would change the results.
TEST_P(Kernels, AllMatchReferenceLoopOnSignalsDecayingIntoSubnormals)
{
    const double r = 0.95, theta = 0.3;
    const size_t R = 3000, C = 2, n = R * C;
    for (size_t L : {1, 2, 5, 8}) {
        std::vector<double> sections, zeros(5 * L, 0.0);
        for (size_t k = 0; k < L; ++k)
            sections.insert(sections.end(), {2 * r * std::cos(theta), -r * r, 1.0, 0.5, 0.0});
        std::vector<double> xRe(n, 0.0), xIm(n, 0.0);
        xRe[0] = 1e-305;
        xIm[R] = -1e-305;
        const size_t stateCount = 2 * L * C;
        std::vector<double> yRe(n), yIm(n);
        const auto expectedRe = reference::cascadeReal(xRe, sections, R, C);
        const auto expectedIm = reference::cascadeReal(xIm, sections, R, C);
        ASSERT_GT(std::count_if(expectedRe.begin(), expectedRe.begin() + R,
                                [](double v) { return std::fpclassify(v) == FP_SUBNORMAL; }),
                  ptrdiff_t(R / 2))
            << "most of the response must be subnormal";

        path().cascadeReal(xRe.data(), yRe.data(), sections.data(), stateCount, C, R, L);
        ASSERT_TRUE(sameBits(expectedRe, yRe.data())) << L;

        path().cascadeSplit(xRe.data(), xIm.data(), yRe.data(), yIm.data(), sections.data(),
                            stateCount, C, R, L);
        ASSERT_TRUE(sameBits(expectedRe, yRe.data())) << L;
        ASSERT_TRUE(sameBits(expectedIm, yIm.data())) << L;

        path().cascadeComplex(xRe.data(), xIm.data(), yRe.data(), yIm.data(), sections.data(),
                              zeros.data(), true, stateCount, C, R, L);
        const auto expected = reference::cascadeComplex({xRe, xIm}, {sections, zeros}, R, C);
        ASSERT_TRUE(sameBits(expected.re, yRe.data())) << L;
        ASSERT_TRUE(sameBits(expected.im, yIm.data())) << L;
    }
}

// The kernels as the gateway calls them pick a path by the size of the work; small and large
// calls alike must give the reference bits.
TEST(KernelsAsCalled, MatchReferenceLoopOnEitherSideOfThePathChoice)
{
    std::mt19937_64 random(5);
    for (const Shape& s : {Shape{100, 1, 3}, Shape{6000, 2, 3}}) {
        const size_t n = s.rows * s.columns, stateCount = 2 * s.sections * s.columns;
        const auto sections = randomStableSections(random, s.sections);
        const auto sectionsIm = randomValues(random, 5 * s.sections, 0.05);
        const auto xRe = randomValues(random, n), xIm = randomValues(random, n);
        const auto expectedRe = reference::cascadeReal(xRe, sections, s.rows, s.columns);
        const auto expectedIm = reference::cascadeReal(xIm, sections, s.rows, s.columns);
        std::vector<double> yRe(n), yIm(n);

        cascadeReal(xRe.data(), yRe.data(), sections.data(), stateCount, s.columns, s.rows,
                    s.sections);
        ASSERT_TRUE(sameBits(expectedRe, yRe.data())) << s.rows;

        cascadeSplit(xRe.data(), xIm.data(), yRe.data(), yIm.data(), sections.data(), stateCount,
                     s.columns, s.rows, s.sections);
        ASSERT_TRUE(sameBits(expectedRe, yRe.data())) << s.rows;
        ASSERT_TRUE(sameBits(expectedIm, yIm.data())) << s.rows;

        cascadeComplex(xRe.data(), xIm.data(), yRe.data(), yIm.data(), sections.data(),
                       sectionsIm.data(), true, stateCount, s.columns, s.rows, s.sections);
        const auto expected =
            reference::cascadeComplex({xRe, xIm}, {sections, sectionsIm}, s.rows, s.columns);
        ASSERT_TRUE(sameBits(expected.re, yRe.data())) << s.rows;
        ASSERT_TRUE(sameBits(expected.im, yIm.data())) << s.rows;
    }
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

// The four kinds of call from a zero state over `rows` rows of column-major data of C columns,
// in one form on one path: real, split, complex sections on real data, on complex data.
template <class Form>
void zeroStateCall(const KernelPath<Form>& p, size_t kind, const double* sRe, const double* sIm,
                   size_t L, const double* re, const double* im, double* yRe, double* yIm,
                   size_t rows, size_t C)
{
    std::vector<double> state(2 * Form::stateWidth * L * C, 0.0);
    const ptrdiff_t cs = ptrdiff_t(rows);
    if (kind == 0)
        p.filterReal(sRe, L, re, yRe, rows, C, 1, cs, state.data());
    else if (kind == 1)
        p.filterSplit(sRe, L, re, im, yRe, yIm, rows, C, 1, cs, state.data());
    else
        p.filterComplex(sRe, sIm, L, re, kind == 3 ? im : nullptr, yRe, yIm, rows, C, 1, cs,
                        state.data());
}

// NaN, infinities and overflow in the data, and NaN coefficients of several signs and payloads,
// through every arrangement on every path in every form: all the bits agree, NaN sign and payload
// included, between the paths, with the kernels as called, and between a call and the same call
// on its first rows only. Where a NaN coefficient meets a NaN value, which of the two comes out
// depends on the product's operand order, which every path must keep.
TEST(KernelsAsCalled, GiveTheSameBitsForNanInfinityAndOverflowOnEveryPathAndCallSize)
{
    const double nans[] = {std::nan(""), -std::nan(""), std::nan("0x5a5a"), -std::nan("0x123")};
    std::mt19937_64 random(8);
    std::uniform_int_distribution<int> pick(0, 15);
    // Mostly ordinary samples, with NaNs of four kinds, infinities and values that overflow.
    auto draw = [&](size_t count) {
        std::vector<double> values = randomValues(random, count);
        for (double& v : values) {
            const int k = pick(random);
            if (k < 4)
                v = nans[k];
            else if (k < 6)
                v = k == 4 ? INFINITY : -INFINITY;
            else if (k < 8)
                v *= 1e307;
        }
        return values;
    };
    // Sections with about one coefficient in four a NaN of the four kinds.
    auto withNans = [&](std::vector<double> c) {
        for (double& v : c)
            if (const int k = pick(random); k < 4)
                v = nans[k];
        return c;
    };
    const char* kindNames[] = {"real", "split", "complex sections, real data",
                               "complex sections, complex data"};
    auto checkForm = [&](auto form, const char* formName) {
        using Form = decltype(form);
        std::vector<TestPath> paths = {asCalled()};
        for (const TestPath& p : instructionSetPaths)
            if (p.usable())
                paths.push_back(p);
        for (const PathShape& shape : pathShapes())
            for (bool nanCoefficients : {false, true}) {
                const size_t L = shape.sectionCount, C = shape.columns, R = 64, n = R * C;
                auto sections = randomStableSections(random, L);
                auto sectionsIm = randomValues(random, 5 * L, 0.05);
                if (nanCoefficients) {
                    sections = withNans(sections);
                    sectionsIm = withNans(sectionsIm);
                }
                const auto xRe = draw(n), xIm = draw(n);
                // `rows` rows of each column of the R-row data, through path p.
                auto run = [&](const TestPath& p, size_t kind, size_t rows,
                               std::vector<double>& yRe, std::vector<double>& yIm) {
                    std::vector<double> a(rows * C), b(rows * C), ya(rows * C), yb(rows * C);
                    for (size_t j = 0; j < C; ++j) {
                        const ptrdiff_t from = ptrdiff_t(j * R), to = ptrdiff_t(j * rows);
                        std::copy_n(xRe.begin() + from, rows, a.begin() + to);
                        std::copy_n(xIm.begin() + from, rows, b.begin() + to);
                    }
                    zeroStateCall(p.kernels<Form>(), kind, sections.data(), sectionsIm.data(), L,
                                  a.data(), b.data(), ya.data(), yb.data(), rows, C);
                    for (size_t j = 0; j < C; ++j) {
                        const ptrdiff_t from = ptrdiff_t(j * rows), to = ptrdiff_t(j * R);
                        std::copy_n(ya.begin() + from, rows, yRe.begin() + to);
                        std::copy_n(yb.begin() + from, rows, yIm.begin() + to);
                    }
                };
                const size_t kinds = FormKinds<Form>::complex ? 4 : 2;
                for (size_t kind = 0; kind < kinds; ++kind) {
                    std::vector<double> firstRe(n), firstIm(n);
                    run(paths[0], kind, R, firstRe, firstIm);
                    for (const TestPath& p : paths)
                        for (size_t rows : {R, size_t(1), size_t(5), size_t(33)}) {
                            std::vector<double> yRe(n, 0.0), yIm(n, 0.0);
                            run(p, kind, rows, yRe, yIm);
                            for (size_t j = 0; j < C; ++j)
                                for (size_t i = 0; i < rows; ++i) {
                                    const size_t at = j * R + i;
                                    ASSERT_EQ(bitsOf(firstRe[at]), bitsOf(yRe[at]))
                                        << formName << ", " << p.name << ", " << kindNames[kind]
                                        << (nanCoefficients ? ", NaN coefficients" : "")
                                        << ", L=" << L << " C=" << C << ", " << rows
                                        << " rows: row " << i << " column " << j;
                                    if (kind > 0) {
                                        ASSERT_EQ(bitsOf(firstIm[at]), bitsOf(yIm[at]))
                                            << formName << ", " << p.name << ", "
                                            << kindNames[kind]
                                            << (nanCoefficients ? ", NaN coefficients" : "")
                                            << ", L=" << L << " C=" << C << ", " << rows
                                            << " rows: row " << i << " column " << j
                                            << " (imaginary part)";
                                    }
                                }
                        }
                }
            }
    };
#define TARQUEN_CHECK_FORM(Form, kernels, kinds) checkForm(Form{}, #Form);
    TARQUEN_FOR_EACH_FORM(TARQUEN_CHECK_FORM)
#undef TARQUEN_CHECK_FORM
}

INSTANTIATE_TEST_SUITE_P(Paths, Kernels, ::testing::ValuesIn(instructionSetPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// A NaN whose sign and payload no operation makes: any NaN with these bits came from it. Its
// payload lies above the lowest 26 bits of the significand, which the exact form's splits clear.
constexpr uint64_t markedNanBits = 0xfff8005a5c000000u;

} // namespace

// One NaN sample in each column, everything else finite: from that row on, every output is NaN,
// and each is that NaN, sign and payload, bit for bit, in every form. An operation given one NaN
// gives it back on every machine (the portable path chooses so where the processor would not),
// so these bits are the same on x86-64, aarch64, s390x and any other machine, and this holds with
// no oracle.
TEST(EveryPath, CarriesALoneNanSignAndPayload)
{
    double marked;
    std::memcpy(&marked, &markedNanBits, sizeof marked);
    std::mt19937_64 random(29);
    const size_t R = 40, nanRow = 11;
    for (const Path& p : instructionSetPaths) {
        if (!p.usable())
            continue;
        for (const PathShape& shape : pathShapes()) {
            const size_t L = shape.sectionCount, C = shape.columns, n = R * C;
            const auto sections = randomStableSections(random, L);
            const auto sectionsIm = randomValues(random, 5 * L, 0.05);
            std::vector<double> xRe = randomValues(random, n), xIm = randomValues(random, n);
            for (size_t j = 0; j < C; ++j)
                xRe[j * R + nanRow + j % 3] = marked;
            std::vector<double> yRe(n), yIm(n);
            auto check = [&](const std::string& kind, bool imaginaryToo) {
                SCOPED_TRACE(std::string(p.name) + ", " + kind + ", L=" + std::to_string(L) +
                             ", C=" + std::to_string(C));
                for (size_t j = 0; j < C; ++j)
                    for (size_t r = 0; r < R; ++r)
                        for (const std::vector<double>* y : {&yRe, &yIm}) {
                            if (y == &yIm && !imaginaryToo)
                                continue;
                            const double v = (*y)[j * R + r];
                            if (r < nanRow + j % 3)
                                ASSERT_FALSE(std::isnan(v)) << "row " << r << " column " << j;
                            else
                                ASSERT_EQ(bitsOf(v), markedNanBits)
                                    << "row " << r << " column " << j;
                        }
            };
            // Every form, the kinds it has, from zero state over column-major data.
            auto forms = [&](auto form, const char* name) {
                using Form = decltype(form);
                const KernelPath<Form>& k = p.kernels<Form>();
                std::vector<double> state(2 * Form::stateWidth * L * C);
                const std::string f = std::string(name) + ", ";
                const ptrdiff_t column = ptrdiff_t(R);
                std::fill(state.begin(), state.end(), 0.0);
                k.filterReal(sections.data(), L, xRe.data(), yRe.data(), R, C, 1, column,
                             state.data());
                check(f + "real", false);
                std::fill(state.begin(), state.end(), 0.0);
                k.filterSplit(sections.data(), L, xRe.data(), xIm.data(), yRe.data(), yIm.data(),
                              R, C, 1, column, state.data());
                check(f + "split", false);
                if (!FormKinds<Form>::complex)
                    return;
                std::fill(state.begin(), state.end(), 0.0);
                k.filterComplex(sections.data(), sectionsIm.data(), L, xRe.data(), nullptr,
                                yRe.data(), yIm.data(), R, C, 1, column, state.data());
                check(f + "complex sections, real data", true);
                std::fill(state.begin(), state.end(), 0.0);
                k.filterComplex(sections.data(), sectionsIm.data(), L, xRe.data(), xIm.data(),
                                yRe.data(), yIm.data(), R, C, 1, column, state.data());
                check(f + "complex sections, complex data", true);
            };
#define TARQUEN_FORM(Form, kernels, kinds) forms(Form{}, #Form);
            TARQUEN_FOR_EACH_FORM(TARQUEN_FORM)
#undef TARQUEN_FORM
        }
    }
    EXPECT_EQ(krLiveBlockCount(), 0u);
}
