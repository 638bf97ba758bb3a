// The C library's entry points: from a zero state the module's bits; arguments they refuse, with
// the code and nothing written; calls with nothing to do; the words for every code.
#include <gtest/gtest.h>

#include <tarquen/filter.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pathCases.h"
#include "testSupport.h"

namespace {

// Every case of the module's kernel paths, from a zero state and column-major, gives the bits
// kelFunction gives, and leaves the state the pieces after it would start from.
TEST(FilterLibrary, ZeroStateGivesTheModulesBits)
{
    for (size_t L : {1, 4, 13})
        for (const PathCase& c : pathCases(L, 700, 3, unsigned(L))) {
            SCOPED_TRACE(c.name + " L=" + std::to_string(L));
            const CallResult module = tarquen().call({c.sections().get(), c.data().get()});
            ASSERT_TRUE(c.matches(module.result.get()));
            const size_t n = c.rows * c.columns;
            const bool twoPlanes = c.sectionsComplex || c.dataComplex;
            std::vector<double> yRe(n), yIm(n), state((twoPlanes ? 4 : 2) * L * c.columns, 0.0);
            const ptrdiff_t rs = 1, cs = ptrdiff_t(c.rows);
            int code;
            if (!c.sectionsComplex && !c.dataComplex)
                code = tarquenFilterReal(c.sRe.data(), L, c.xRe.data(), yRe.data(), c.rows,
                                         c.columns, rs, cs, state.data());
            else if (!c.sectionsComplex)
                code = tarquenFilterSplit(c.sRe.data(), L, c.xRe.data(), c.xIm.data(), yRe.data(),
                                          yIm.data(), c.rows, c.columns, rs, cs, state.data());
            else
                code = tarquenFilterComplex(c.sRe.data(), c.sIm.data(), L, c.xRe.data(),
                                            c.dataComplex ? c.xIm.data() : nullptr, yRe.data(),
                                            yIm.data(), c.rows, c.columns, rs, cs, state.data());
            ASSERT_EQ(code, 0) << tarquenErrorText(code);
            EXPECT_TRUE(sameBits(krGetPr(module.result.get()), yRe.data(), n));
            if (twoPlanes) {
                EXPECT_TRUE(sameBits(krGetPi(module.result.get()), yIm.data(), n));
            }
        }
}

constexpr uint64_t poisonBits = 0x7ff4deadbeef0002;

struct Buffers {
    std::vector<double> sRe, sIm, x, yRe, yIm, state;
    explicit Buffers(size_t L, size_t n)
        : sRe(5 * L, 0.5), sIm(5 * L, 0.0), x(n, 1.0), yRe(n), yIm(n), state(4 * L * n)
    {
        poisonAll();
    }
    void poisonAll()
    {
        for (auto* v : {&yRe, &yIm, &state})
            for (double& d : *v)
                std::memcpy(&d, &poisonBits, sizeof d);
    }
    bool untouched() const
    {
        for (const auto* v : {&yRe, &yIm, &state})
            for (double d : *v) {
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                if (bits != poisonBits)
                    return false;
            }
        return true;
    }
};

// One refused call of each entry point, with the arguments a table row says.
struct Refused {
    const char* what;
    int code;
    size_t sectionCount, rows, columns;
    ptrdiff_t rowStride, columnStride;
    bool nullSections, nullData, nullResult, nullState, samePlanes;
};

const Refused refusedCalls[] = {
    {"no sections", TARQUEN_ERROR_NO_SECTIONS, 0, 8, 2, 1, 8, false, false, false, false, false},
    {"no sections, nothing to do", TARQUEN_ERROR_NO_SECTIONS, 0, 0, 0, 1, 8, false, false, false,
     false, false},
    {"null sections", TARQUEN_ERROR_NULL_POINTER, 2, 8, 2, 1, 8, true, false, false, false, false},
    {"null data", TARQUEN_ERROR_NULL_POINTER, 2, 8, 2, 1, 8, false, true, false, false, false},
    {"null result", TARQUEN_ERROR_NULL_POINTER, 2, 8, 2, 1, 8, false, false, true, false, false},
    {"null state", TARQUEN_ERROR_NULL_POINTER, 2, 8, 2, 1, 8, false, false, false, true, false},
    {"sections past any address", TARQUEN_ERROR_TOO_LARGE, SIZE_MAX / 4, 8, 2, 1, 8, false,
     false, false, false, false},
    {"state past any address", TARQUEN_ERROR_TOO_LARGE, SIZE_MAX / 256, 8, 64, 1, 8, false,
     false, false, false, false},
    {"rows past any address", TARQUEN_ERROR_TOO_LARGE, 2, SIZE_MAX, 1, 1, 1, false, false, false,
     false, false},
    {"row stride times rows overflows", TARQUEN_ERROR_TOO_LARGE, 2, 3, 1, PTRDIFF_MAX / 2, 1,
     false, false, false, false, false},
    {"the most negative row stride", TARQUEN_ERROR_TOO_LARGE, 2, 2, 1, PTRDIFF_MIN, 1, false,
     false, false, false, false},
    {"the two offsets overflow as a sum", TARQUEN_ERROR_TOO_LARGE, 2, 2, 2, PTRDIFF_MAX / 12,
     -(PTRDIFF_MAX / 12), false, false, false, false, false},
    {"a zero row stride", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 8, 2, 0, 8, false, false, false,
     false, false},
    {"a zero column stride", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 8, 2, 1, 0, false, false,
     false, false, false},
    {"columns overlapping rows", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 8, 2, 1, 4, false, false,
     false, false, false},
    {"strides that meet", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 4, 3, 4, -6, false, false, false,
     false, false},
    {"one result plane twice", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 8, 2, 1, 8, false, false,
     false, false, true},
};

// Calls each entry point with a row's arguments; the real one only where the row applies to it.
std::vector<int> callEach(const Refused& r, Buffers& b)
{
    const double* s = r.nullSections ? nullptr : b.sRe.data();
    const double* x = r.nullData ? nullptr : b.x.data();
    double* yRe = r.nullResult ? nullptr : b.yRe.data();
    double* yIm = r.samePlanes ? yRe : b.yIm.data();
    double* state = r.nullState ? nullptr : b.state.data();
    std::vector<int> codes;
    if (!r.samePlanes)
        codes.push_back(tarquenFilterReal(s, r.sectionCount, x, yRe, r.rows, r.columns,
                                          r.rowStride, r.columnStride, state));
    codes.push_back(tarquenFilterSplit(s, r.sectionCount, x, x, yRe, yIm, r.rows, r.columns,
                                       r.rowStride, r.columnStride, state));
    codes.push_back(tarquenFilterComplex(s, b.sIm.data(),
                                         r.sectionCount, x, nullptr, yRe, yIm, r.rows,
                                         r.columns, r.rowStride, r.columnStride, state));
    codes.push_back(tarquenFilterComplex(b.sRe.data(), r.nullSections ? nullptr : b.sIm.data(),
                                         r.sectionCount, x, x, yRe, yIm, r.rows, r.columns,
                                         r.rowStride, r.columnStride, state));
    return codes;
}

TEST(FilterLibrary, RefusesWhatItCannotDoWithACodeAndWritesNothing)
{
    for (const Refused& r : refusedCalls) {
        SCOPED_TRACE(r.what);
        Buffers b(2, 64);
        for (int code : callEach(r, b))
            EXPECT_EQ(code, r.code) << tarquenErrorText(code);
        EXPECT_TRUE(b.untouched());
    }
    // Either missing imaginary-part pointer of the data for split, and a missing result plane.
    Buffers b(2, 64);
    EXPECT_EQ(tarquenFilterSplit(b.sRe.data(), 2, b.x.data(), nullptr, b.yRe.data(),
                                 b.yIm.data(), 8, 2, 1, 8, b.state.data()),
              TARQUEN_ERROR_NULL_POINTER);
    EXPECT_EQ(tarquenFilterComplex(b.sRe.data(), b.sIm.data(), 2, b.x.data(), b.x.data(),
                                   b.yRe.data(), nullptr, 8, 2, 1, 8, b.state.data()),
              TARQUEN_ERROR_NULL_POINTER);
    EXPECT_TRUE(b.untouched());
}

// Layouts whose elements are all apart pass, however the strides interleave or run backwards.
TEST(FilterLibrary, AcceptsLayoutsWhoseElementsAreApart)
{
    struct Apart {
        size_t rows, columns;
        ptrdiff_t rowStride, columnStride;
    };
    for (const Apart& a : {Apart{8, 2, 1, 8}, Apart{8, 2, 2, 1}, Apart{3, 2, 2, 3},
                           Apart{4, 4, -1, -4}, Apart{1, 5, 0, 1}, Apart{5, 1, 1, 0},
                           Apart{3, 3, 2, 3}})
    {
        SCOPED_TRACE(std::to_string(a.rowStride) + ", " + std::to_string(a.columnStride));
        std::vector<double> x(64, 1.0), y(64), state(2 * 2 * a.columns, 0.0);
        const std::vector<double> s(10, 0.25);
        double* origin = x.data() + 32;
        EXPECT_EQ(tarquenFilterReal(s.data(), 2, origin, origin, a.rows, a.columns, a.rowStride,
                                    a.columnStride, state.data()),
                  0);
    }
}

// rows == 0 or columns == 0: nothing to do, done without data, result or state.
TEST(FilterLibrary, NothingToDoTouchesNothing)
{
    Buffers b(3, 16);
    for (size_t rows : {0, 4})
        for (size_t columns : {0, 4}) {
            if (rows && columns)
                continue;
            EXPECT_EQ(tarquenFilterReal(b.sRe.data(), 3, nullptr, nullptr, rows, columns, 0, 0,
                                        nullptr),
                      0);
            EXPECT_EQ(tarquenFilterReal(b.sRe.data(), 3, b.x.data(), b.yRe.data(), rows,
                                        columns, 1, 4, b.state.data()),
                      0);
            EXPECT_EQ(tarquenFilterSplit(b.sRe.data(), 3, b.x.data(), b.x.data(), b.yRe.data(),
                                         b.yIm.data(), rows, columns, 1, 4, b.state.data()),
                      0);
            EXPECT_EQ(tarquenFilterComplex(b.sRe.data(), b.sIm.data(), 3, nullptr, nullptr,
                                           nullptr, nullptr, rows, columns, 1, 4, nullptr),
                      0);
        }
    EXPECT_TRUE(b.untouched());
}

TEST(FilterLibrary, EveryCodeHasItsOwnWords)
{
    std::set<std::string> texts;
    for (int code : {0, TARQUEN_ERROR_NULL_POINTER, TARQUEN_ERROR_NO_SECTIONS,
                     TARQUEN_ERROR_TOO_LARGE, TARQUEN_ERROR_OVERLAPPING_RESULT,
                     TARQUEN_ERROR_OVERLAPPING_DATA, TARQUEN_ERROR_LEADING_COEFFICIENT}) {
        ASSERT_NE(tarquenErrorText(code), nullptr);
        texts.insert(tarquenErrorText(code));
    }
    EXPECT_EQ(texts.size(), 7u);
    for (int unknown : {-1, 7, 1000, INT32_MIN})
        EXPECT_STREQ(tarquenErrorText(unknown), "unknown error code");
}

} // namespace
