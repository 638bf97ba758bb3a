// The C library's entry points: from a zero state the module's bits; scipy's arithmetic from
// scipy's rows, zi in and zf out, one call or in pieces; arguments they refuse, with the code and
// nothing written; calls with nothing to do; the words for every code; the version.
#include <gtest/gtest.h>

#include <tarquen/filter.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "entryPointSets.h"
#include "kernels/dispatch/filter.h"
#include "pathCases.h"
#include "referenceSosfilt.h"
#include "testSupport.h"

namespace {

// Every case of the module's kernel paths, from a zero state and column-major, gives the bits
// kelFunction gives, and leaves the state the pieces after it would start from.
TEST(FilterLibrary, ZeroStateGivesTheModulesBits)
{
    for (size_t L : {1, 4, 13})
        for (const PathCase& c : pathCases(L, 700, 3, unsigned(L))) {
            SCOPED_TRACE(c.name + " L=" + std::to_string(L));
            // The module's own result is the reference here. It is first checked against the
            // case's expected values, so that a later mismatch points at the C entry point and not
            // at a module call that had already gone wrong.
            const CallResult module = tarquen().call({c.sections().get(), c.data().get()});
            ASSERT_TRUE(c.matches(module.result.get()));
            const size_t n = c.rows * c.columns;
            const bool twoPlanes = c.sectionsComplex || c.dataComplex;
            // Each section keeps two delay values a column, and twice that when the sections or
            // the data are complex, as the state then has a real and an imaginary part. With L = 4
            // and 3 columns that is 24 doubles for the real case and 48 for the others. The zeros
            // are the state from rest that the module's call starts from.
            std::vector<double> yRe(n), yIm(n), state((twoPlanes ? 4 : 2) * L * c.columns, 0.0);
            // Column-major: element (i, j) lies at i + j * rows, the layout of the module's
            // arrays, so the planes can be compared element by element without rearranging.
            const ptrdiff_t rs = 1, cs = ptrdiff_t(c.rows);
            int code;
            // The entry point follows from which side is complex. Real sections on complex data go
            // to the split call, which takes both data planes; complex sections go to the complex
            // call, where a null imaginary data plane stands for real data.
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
            // The imaginary plane is compared only where the call had one to write; in the
            // all-real case yIm is never passed on and the module's result has nothing to set
            // against it.
            if (twoPlanes) {
                EXPECT_TRUE(sameBits(krGetPi(module.result.get()), yIm.data(), n));
            }
        }
}

// As a double this pattern is a NaN, which compares unequal even to itself, so both the filling
// and the checking work on its 64 bits. Ones, halves and zeros in the inputs cannot produce it by
// plain arithmetic, so a written element shows.
constexpr uint64_t poisonBits = 0x7ff4deadbeef0002;

// Valid inputs and poisoned outputs for calls that are expected to write nothing. The sections are
// held twice, five coefficients a section and as scipy's rows of six, so that one object serves
// entry points of both layouts.
struct Buffers {
    // The order of declaration matters: members are initialised in this order, and sosRe and sosIm
    // are built from sRe and sIm, which must exist by then. The imaginary rows get a leading
    // coefficient of 0, since a0 as a whole has to be 1 + 0i.
    std::vector<double> sRe, sIm, sosRe, sosIm, x, yRe, yIm, state;
    explicit Buffers(size_t L, size_t n)
        : sRe(5 * L, 0.5), sIm(5 * L, 0.0), sosRe(referenceSosfilt::rowsOf(sRe)),
          sosIm(referenceSosfilt::rowsOf(sIm, 0.0)), x(n, 1.0), yRe(n), yIm(n), state(4 * L * n)
    {
        // The vectors were sized with zeros by the initialisers; from here on the three outputs
        // hold the pattern instead, while sections and data keep their ordinary values.
        poisonAll();
    }
    void poisonAll()
    {
        // The pattern is copied in as bytes, so that no floating-point operation handles it and
        // the bits stored are exactly those that untouched() looks for.
        for (auto* v : {&yRe, &yIm, &state})
            for (double& d : *v)
                std::memcpy(&d, &poisonBits, sizeof d);
    }
    // True while every double of both result planes and of the state still has the poison bits. A
    // single element written with anything else, a zero included, makes it false; the inputs are
    // not looked at.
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
    // The code expected from every call that callEach makes for the row, whichever entry point it
    // is.
    int code;
    // Handed to the calls as they stand, whatever the buffers can hold. The buffers have 2
    // sections and 64 values, so a count such as SIZE_MAX has to be refused from the arithmetic
    // alone, before anything is read or written through it.
    size_t sectionCount, rows, columns;
    ptrdiff_t rowStride, columnStride;
    // Each null flag takes away one pointer and leaves the others valid, so the refusal has a
    // single cause. samePlanes passes the real result plane as the imaginary one too.
    bool nullSections, nullData, nullResult, nullState, samePlanes;
};

// Some rows traced. With strides 1 and 4 and 8 rows, elements (4, 0) and (0, 1) both lie at 4.
// With strides 4 and -6, element (3, 2) lies at 12 - 12 = 0, on top of (0, 0). With PTRDIFF_MAX /
// 12 in both directions each offset alone is about two thirds of PTRDIFF_MAX in bytes and fits,
// but the span from lowest to highest is four thirds of it. The state row's sections would fit at
// 40 or 48 bytes each, while its 64 columns need at least 1024 bytes of state a section. No
// sections is an error even with no rows.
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
    // One column or one row, so that only the zero stride's own side can refuse them.
    {"a zero row stride, 2 rows", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 2, 1, 0, 8, false, false,
     false, false, false},
    {"a zero row stride, 3 rows", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 3, 1, 0, 8, false, false,
     false, false, false},
    {"a zero column stride, 2 columns", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 1, 2, 1, 0, false,
     false, false, false, false},
    {"a zero column stride, 3 columns", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 1, 3, 1, 0, false,
     false, false, false, false},
    {"columns overlapping rows", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 8, 2, 1, 4, false, false,
     false, false, false},
    {"strides that meet", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 4, 3, 4, -6, false, false, false,
     false, false},
    {"one result plane twice", TARQUEN_ERROR_OVERLAPPING_RESULT, 2, 8, 2, 1, 8, false, false,
     false, false, true},
};

// Calls each entry point with a row's arguments; the real ones only where the row applies to them,
// the complex ones on real data with either section plane missing, and on complex data.
std::vector<int> callEach(const Refused& r, Buffers& b)
{
    const double* x = r.nullData ? nullptr : b.x.data();
    double* yRe = r.nullResult ? nullptr : b.yRe.data();
    // With nullResult set this is still a valid plane, so the two-plane calls are refused for the
    // missing real plane alone.
    double* yIm = r.samePlanes ? yRe : b.yIm.data();
    double* state = r.nullState ? nullptr : b.state.data();
    std::vector<int> codes;
    for (const EntryPointSet& e : entryPointSets) {
        // The sections come in the layout that this set of entry points reads.
        const double* s = r.nullSections ? nullptr : e.sectionsRe(b);
        // The real call has one result plane, so a row about two equal planes says nothing about
        // it; calling it would return 0 and spoil the comparison with the row's code.
        if (!r.samePlanes)
            codes.push_back(
                e.real(s, r.sectionCount, x, yRe, r.rows, r.columns, r.rowStride, r.columnStride,
                       state));
        // The same x serves as both data planes: they are only read, so their coinciding is no
        // reason for a refusal. It also means that nullData takes away both at once.
        codes.push_back(e.split(s, r.sectionCount, x, x, yRe, yIm, r.rows, r.columns,
                                r.rowStride, r.columnStride, state));
        // A set without a complex entry point has null here, and calling through it would be
        // undefined.
        if (!e.complex)
            continue;
        // In a null-sections row this call lacks the real section plane and has the imaginary one.
        // The null imaginary data plane is not an error by itself, it says that the data is real.
        codes.push_back(e.complex(s, e.sectionsIm(b), r.sectionCount, x, nullptr, yRe, yIm,
                                  r.rows, r.columns, r.rowStride, r.columnStride, state));
        // The other way round: the real section plane is present and the imaginary one is missing
        // where the row asks for it. Together the two calls show that either plane on its own is
        // required.
        codes.push_back(e.complex(e.sectionsRe(b), r.nullSections ? nullptr : e.sectionsIm(b),
                                  r.sectionCount, x, x, yRe, yIm, r.rows, r.columns, r.rowStride,
                                  r.columnStride, state));
    }
    return codes;
}

TEST(FilterLibrary, RefusesWhatItCannotDoWithACodeAndWritesNothing)
{
    for (const Refused& r : refusedCalls) {
        SCOPED_TRACE(r.what);
        // New buffers for each row, so that a write made in one row cannot be reported under
        // another row's name.
        Buffers b(2, 64);
        for (int code : callEach(r, b))
            EXPECT_EQ(code, r.code) << tarquenErrorText(code);
        // Looked at once after all the calls of the row: poison is never restored between them, so
        // a write by any of them is still there.
        EXPECT_TRUE(b.untouched());
    }
    // Either missing imaginary-part pointer of the data for split, and a missing result plane.
    Buffers b(2, 64);
    // The table cannot take away one data plane and leave the other, so these two calls do it by
    // hand. For split both data planes are required, unlike the complex call, where leaving out
    // the imaginary one is allowed; both result planes are required in either.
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
    // Strides 2 and 3 with 3 rows and 2 columns give offsets 0, 2, 4 and 3, 5, 7: the columns'
    // ranges cross but no element is shared. With 3 columns the third adds 6, 8, 10, still all
    // different. A zero stride passes where its direction has a single element, as in 1 row by 5
    // columns, because the stride is then never multiplied by anything but 0.
    for (const Apart& a : {Apart{8, 2, 1, 8}, Apart{8, 2, 2, 1}, Apart{3, 2, 2, 3},
                           Apart{4, 4, -1, -4}, Apart{1, 5, 0, 1}, Apart{5, 1, 1, 0},
                           Apart{3, 3, 2, 3}})
    {
        SCOPED_TRACE(std::to_string(a.rowStride) + ", " + std::to_string(a.columnStride));
        // Two sections with two delay values each for every column.
        std::vector<double> x(64, 1.0), y(64), state(2 * 2 * a.columns, 0.0);
        const std::vector<double> s(10, 0.25);
        // The origin is in the middle because strides may be negative. Over these layouts the
        // offsets run from -15 (4 by 4, strides -1 and -4) to 15 (8 by 2, strides 1 and 8), so
        // elements 17 to 47 of the 64 are used.
        double* origin = x.data() + 32;
        // Data and result are the same pointer with the same strides, so this also shows that
        // filtering in place is accepted for each layout.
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
            // Leaves the three empty shapes: no rows, no columns, and neither.
            if (rows && columns)
                continue;
            for (const EntryPointSet& e : entryPointSets) {
                SCOPED_TRACE(e.stem);
                // Null pointers and zero strides, each refused when there is work to do, are
                // accepted for an empty shape. The sections are still valid and their count is not
                // 0, which is an error even here.
                EXPECT_EQ(e.real(e.sectionsRe(b), 3, nullptr, nullptr, rows, columns, 0, 0,
                                 nullptr),
                          0);
                // The same again with real pointers: the call has to succeed without using them,
                // and the poison shows at the end whether it wrote anything.
                EXPECT_EQ(e.real(e.sectionsRe(b), 3, b.x.data(), b.yRe.data(), rows, columns, 1,
                                 4, b.state.data()),
                          0);
                EXPECT_EQ(e.split(e.sectionsRe(b), 3, b.x.data(), b.x.data(), b.yRe.data(),
                                  b.yIm.data(), rows, columns, 1, 4, b.state.data()),
                          0);
                if (e.complex) {
                    EXPECT_EQ(e.complex(e.sectionsRe(b), e.sectionsIm(b), 3, nullptr, nullptr,
                                        nullptr, nullptr, rows, columns, 1, 4, nullptr),
                              0);
                }
            }
        }
    EXPECT_TRUE(b.untouched());
}

// tarquenSosfilt* from a random zi against scipy's loop as its users read it, column-major and
// row-major, out of place and in place, in one call and in two pieces with zf handed on as zi:
// results and zf bit for bit. 130 sections take the way of long cascades.
TEST(FilterLibrary, SosfiltGivesScipysArithmeticFromZiAndLeavesZf)
{
    namespace scipy = referenceSosfilt;
    std::mt19937_64 random(20);
    for (size_t L : {1, 4, 13, 130})
        for (size_t C : {1, 3, 9})
            for (int kind = 0; kind < 4; ++kind) {
                // kind runs over the four pairings: 0 real sections and data, 1 real sections on
                // complex data, 2 complex sections on real data, 3 both complex. Hence the data is
                // complex for odd kinds, and all but kind 0 have two planes.
                const size_t R = 61, n = R * C;
                const bool dataComplex = kind == 1 || kind == 3;
                const bool twoPlanes = kind > 0;
                const auto sosRe = scipy::rowsOf(randomStableSections(random, L));
                // The second argument is the a0 put into each row. It is 0 for the imaginary parts
                // because the entry points demand an a0 of exactly 1, with no imaginary part.
                const auto sosIm = scipy::rowsOf(randomValues(random, 5 * L, 0.1), 0.0);
                const auto xRe = randomValues(random, n), xIm = randomValues(random, n);
                const auto zi = randomValues(random, (twoPlanes ? 4 : 2) * L * C);
                // The reference loop works on zf in place: it enters holding zi and leaves holding
                // the final state. zi itself stays as it was, since every layout below starts from
                // it again.
                std::vector<double> expectRe(n), expectIm(n), zf = zi;
                if (kind == 0)
                    scipy::realFrom(xRe.data(), expectRe.data(), sosRe.data(), C, R, L, zf.data());
                else if (kind == 1)
                    scipy::splitFrom(xRe.data(), xIm.data(), expectRe.data(), expectIm.data(),
                                     sosRe.data(), C, R, L, zf.data());
                else
                    scipy::complexFrom(xRe.data(), dataComplex ? xIm.data() : nullptr,
                                       expectRe.data(), expectIm.data(), sosRe.data(),
                                       sosIm.data(), C, R, L, zf.data());
                for (bool rowMajor : {false, true})
                    for (bool inPlace : {false, true})
                        for (size_t split : {R, size_t(17)}) {
                            // Splitting at R makes one call of all 61 rows. Splitting at 17 makes
                            // calls of 17, 17, 17 and 10 rows, so the last piece is shorter than
                            // the others and the state is handed on three times.
                            SCOPED_TRACE("kind " + std::to_string(kind) +
                                         " L=" + std::to_string(L) + " C=" + std::to_string(C) +
                                         (rowMajor ? " row-major" : "") +
                                         (inPlace ? " in place" : "") + " pieces at " +
                                         std::to_string(split));
                            // Row-major steps C doubles from row to row and 1 from column to
                            // column; column-major steps 1 and R. One formula, i * rs + j * cs,
                            // then addresses either layout in the copies and in the calls.
                            const ptrdiff_t rs = rowMajor ? ptrdiff_t(C) : 1;
                            const ptrdiff_t cs = rowMajor ? 1 : ptrdiff_t(R);
                            // The separate result planes start at -1, so elements that a call
                            // leaves out do not pass for zeros that it computed.
                            std::vector<double> aRe(n), aIm(n), yRe(n, -1.0), yIm(n, -1.0);
                            // The random data is held column-major; this lays it out by the
                            // strides under test. It is done afresh for each combination because
                            // an in-place run overwrites it.
                            for (size_t j = 0; j < C; ++j)
                                for (size_t i = 0; i < R; ++i) {
                                    aRe[i * rs + j * cs] = xRe[j * R + i];
                                    aIm[i * rs + j * cs] = xIm[j * R + i];
                                }
                            double* outRe = inPlace ? aRe.data() : yRe.data();
                            double* outIm = inPlace ? aIm.data() : yIm.data();
                            std::vector<double> state = zi;
                            // The state is declared outside this loop, so what one piece leaves in
                            // it is what the next one starts from; resetting it here would restart
                            // the filter at each cut.
                            for (size_t first = 0; first < R; first += split) {
                                const size_t rows = std::min(split, R - first);
                                // Row first of every column is reached by moving the base pointers
                                // by first * rs. The strides stay those of the whole array: in
                                // row-major with 3 columns, row 17 begins at 51 and the rows after
                                // it are still 3 apart.
                                const ptrdiff_t at = ptrdiff_t(first) * rs;
                                int code;
                                if (kind == 0)
                                    code = tarquenSosfiltReal(sosRe.data(), L, aRe.data() + at,
                                                              outRe + at, rows, C, rs, cs,
                                                              state.data());
                                else if (kind == 1)
                                    code = tarquenSosfiltSplit(sosRe.data(), L, aRe.data() + at,
                                                               aIm.data() + at, outRe + at,
                                                               outIm + at, rows, C, rs, cs,
                                                               state.data());
                                else
                                    code = tarquenSosfiltComplex(
                                        sosRe.data(), sosIm.data(), L, aRe.data() + at,
                                        dataComplex ? aIm.data() + at : nullptr, outRe + at,
                                        outIm + at, rows, C, rs, cs, state.data());
                                ASSERT_EQ(code, 0) << tarquenErrorText(code);
                            }
                            // Back to column-major, the order of the reference, so that one
                            // bitwise comparison serves both layouts.
                            std::vector<double> gotRe(n), gotIm(n);
                            for (size_t j = 0; j < C; ++j)
                                for (size_t i = 0; i < R; ++i) {
                                    gotRe[j * R + i] = outRe[i * rs + j * cs];
                                    gotIm[j * R + i] = outIm[i * rs + j * cs];
                                }
                            ASSERT_TRUE(sameBits(expectRe, gotRe.data()));
                            // For kind 0 no imaginary plane was computed on either side.
                            if (twoPlanes) {
                                ASSERT_TRUE(sameBits(expectIm, gotIm.data()));
                            }
                            // The state has the same arrangement whatever the data's strides, so
                            // it is compared directly with the reference's.
                            ASSERT_TRUE(sameBits(zf, state.data())) << "zf";
                        }
            }
}

// tarquenSosfiltExact* from scipy's rows give tarquenFilterExact*'s bits on the same sections
// (its kernels, tested on their own), results and state, whatever the layout, in place or not, in
// one call or in pieces with the state handed on; the split call is the real one on each plane with
// its half of the state. A cascade of any length is one call of the kernels, rounded once: a long
// one's bits are those of tarquenFilterExactReal on the whole cascade.
TEST(FilterLibrary, SosfiltExactGivesTheExactKernelsBitsFromScipysRows)
{
    namespace scipy = referenceSosfilt;
    std::mt19937_64 random(28);
    for (size_t L : {1, 5, 17, 130})
        for (size_t C : {1, 3, 6})
            for (bool split : {false, true}) {
                // width is the state of one plane: two delay values for each section and column,
                // each held as a higher and a lower double. With L = 5 and C = 3 it is 60, so the
                // split call's imaginary half starts at element 60.
                const size_t R = 53, n = R * C, width = 4 * L * C;
                const std::vector<double> sections = randomStableSections(random, L);
                const auto sos = scipy::rowsOf(sections);
                const auto xRe = randomValues(random, n), xIm = randomValues(random, n);
                // (z1, 0, z2, 0) as scipy's zi gives it in one half, lower parts in the other.
                std::vector<double> zi = randomValues(random, 2 * width);
                // The first half has lower parts of exactly 0, as when the state comes from plain
                // doubles. The second half gets small nonzero ones, scaled by 2^-60 to sit far
                // below the higher parts, so that a call which dropped or misplaced them would
                // give other bits.
                for (size_t i = 1; i < width; i += 2)
                    zi[i] = 0.0;
                for (size_t i = width + 1; i < 2 * width; i += 2)
                    zi[i] *= 0x1p-60;
                // The expected planes start as copies of the data and are filtered in place,
                // column-major and in one call. zf is advanced along with them and becomes the
                // expected final state.
                std::vector<double> expectRe = xRe, expectIm = xIm, zf = zi;
                // The split call's reference is made of two independent real calls, each on its
                // own plane with its own width doubles of state; a real run advances the first
                // half alone.
                for (size_t plane = 0; plane < (split ? 2u : 1u); ++plane) {
                    double* y = plane ? expectIm.data() : expectRe.data();
                    double* z = zf.data() + plane * width;
                    ASSERT_EQ(tarquenFilterExactReal(sections.data(), L, y, y, R, C, 1, ptrdiff_t(R),
                                                     z),
                              0);
                }
                for (bool rowMajor : {false, true})
                    for (size_t piece : {R, size_t(1), size_t(20)}) {
                        SCOPED_TRACE("L=" + std::to_string(L) + " C=" + std::to_string(C) +
                                     (split ? " split" : "") + (rowMajor ? " row-major" : "") +
                                     " pieces of " + std::to_string(piece));
                        const ptrdiff_t rs = rowMajor ? ptrdiff_t(C) : 1;
                        const ptrdiff_t cs = rowMajor ? 1 : ptrdiff_t(R);
                        // Layout and placement are tied together: column-major runs write to
                        // separate planes, row-major runs write over the data.
                        const bool inPlace = rowMajor;
                        std::vector<double> aRe(n), aIm(n), yRe(n, -1.0), yIm(n, -1.0);
                        for (size_t j = 0; j < C; ++j)
                            for (size_t i = 0; i < R; ++i) {
                                aRe[i * rs + j * cs] = xRe[j * R + i];
                                aIm[i * rs + j * cs] = xIm[j * R + i];
                            }
                        double* outRe = inPlace ? aRe.data() : yRe.data();
                        double* outIm = inPlace ? aIm.data() : yIm.data();
                        std::vector<double> state = zi;
                        for (size_t first = 0; first < R; first += piece) {
                            // With 53 rows, pieces of 20 give calls of 20, 20 and 13 rows, and
                            // pieces of 1 carry the state through every single row, where a
                            // rounded or reordered state would show soonest.
                            const size_t rows = std::min(piece, R - first);
                            const ptrdiff_t at = ptrdiff_t(first) * rs;
                            const int code =
                                split ? tarquenSosfiltExactSplit(sos.data(), L, aRe.data() + at,
                                                                 aIm.data() + at, outRe + at,
                                                                 outIm + at, rows, C, rs, cs,
                                                                 state.data())
                                      : tarquenSosfiltExactReal(sos.data(), L, aRe.data() + at,
                                                                outRe + at, rows, C, rs, cs,
                                                                state.data());
                            ASSERT_EQ(code, 0) << tarquenErrorText(code);
                        }
                        std::vector<double> gotRe(n), gotIm(n);
                        for (size_t j = 0; j < C; ++j)
                            for (size_t i = 0; i < R; ++i) {
                                gotRe[j * R + i] = outRe[i * rs + j * cs];
                                gotIm[j * R + i] = outIm[i * rs + j * cs];
                            }
                        ASSERT_TRUE(sameBits(expectRe, gotRe.data()));
                        if (split) {
                            ASSERT_TRUE(sameBits(expectIm, gotIm.data()));
                        }
                        // A real run uses one plane's state, so its comparison stops at width; the
                        // split run compares both halves.
                        ASSERT_TRUE(sameBits(zf.data(), state.data(), split ? 2 * width : width))
                            << "zf";
                    }
            }
}

// tarquenSosfiltExactComplex from scipy's rows gives the exact complex kernel's bits on the same
// sections, results and state, real or complex data, column- or row-major, in place, in one call
// or in pieces; a cascade of any length is one call of the kernel, rounded once.
TEST(FilterLibrary, SosfiltExactComplexGivesTheExactKernelsBitsFromScipysRows)
{
    std::mt19937_64 random(29);
    for (size_t L : {1, 6, 130})
        for (size_t C : {1, 5})
            for (bool complexData : {false, true}) {
                // The complex state takes two planes of width doubles, 2 * width in all, for real
                // data as well, since complex sections make the delay values complex.
                const size_t R = 41, n = R * C, width = 4 * L * C;
                const reference::Planes s = randomComplexSections(random, L);
                const auto sosRe = referenceSosfilt::rowsOf(s.re),
                           sosIm = referenceSosfilt::rowsOf(s.im, 0.0);
                const auto xRe = randomValues(random, n), xIm = randomValues(random, n);
                std::vector<double> zi = randomValues(random, 2 * width);
                // Every odd element is a lower part, here in both halves of the state, and is
                // scaled down to be small beside the higher part before it.
                for (size_t i = 1; i < 2 * width; i += 2)
                    zi[i] *= 0x1p-60;
                std::vector<double> expectRe = xRe, expectIm(n), zf = zi;
                // The kernel is called directly from the five-coefficient planes, so what is under
                // test is the C entry point's path from scipy's rows to it. The real plane is
                // filtered in place, while the imaginary result goes to a plane of its own; for
                // real data xIm is not passed at all.
                filterComplex<ExactForm>(s.re.data(), s.im.data(), L, expectRe.data(),
                                         complexData ? xIm.data() : nullptr, expectRe.data(),
                                         expectIm.data(), R, C, 1, ptrdiff_t(R), zf.data());
                for (bool rowMajor : {false, true})
                    for (size_t piece : {R, size_t(1), size_t(15)}) {
                        SCOPED_TRACE("L=" + std::to_string(L) + " C=" + std::to_string(C) +
                                     (complexData ? " complex data" : " real data") +
                                     (rowMajor ? " row-major in place" : "") + " pieces of " +
                                     std::to_string(piece));
                        const ptrdiff_t rs = rowMajor ? ptrdiff_t(C) : 1;
                        const ptrdiff_t cs = rowMajor ? 1 : ptrdiff_t(R);
                        std::vector<double> aRe(n), aIm(n), yRe(n, -1.0), yIm(n, -1.0);
                        for (size_t j = 0; j < C; ++j)
                            for (size_t i = 0; i < R; ++i) {
                                aRe[i * rs + j * cs] = xRe[j * R + i];
                                aIm[i * rs + j * cs] = xIm[j * R + i];
                            }
                        // In row-major runs the result goes over the data. With real data aIm is
                        // then an output alone: the call gets null for the imaginary input, so the
                        // values copied into aIm must have no effect on the result.
                        double* outRe = rowMajor ? aRe.data() : yRe.data();
                        double* outIm = rowMajor ? aIm.data() : yIm.data();
                        std::vector<double> state = zi;
                        for (size_t first = 0; first < R; first += piece) {
                            const size_t rows = std::min(piece, R - first);
                            const ptrdiff_t at = ptrdiff_t(first) * rs;
                            const int code = tarquenSosfiltExactComplex(
                                sosRe.data(), sosIm.data(), L, aRe.data() + at,
                                complexData ? aIm.data() + at : nullptr, outRe + at, outIm + at,
                                rows, C, rs, cs, state.data());
                            ASSERT_EQ(code, 0) << tarquenErrorText(code);
                        }
                        std::vector<double> gotRe(n), gotIm(n);
                        for (size_t j = 0; j < C; ++j)
                            for (size_t i = 0; i < R; ++i) {
                                gotRe[j * R + i] = outRe[i * rs + j * cs];
                                gotIm[j * R + i] = outIm[i * rs + j * cs];
                            }
                        ASSERT_TRUE(sameBits(expectRe, gotRe.data()));
                        ASSERT_TRUE(sameBits(expectIm, gotIm.data()));
                        ASSERT_TRUE(sameBits(zf.data(), state.data(), 2 * width)) << "zf";
                    }
            }
}

// A result that partly overlaps the data, or whose planes overlap, by as little as one element at
// either end, is refused with a code and nothing written; a result in place of the data,
// interleaved planes, and a result in the gaps of the data or just past it are not. Offsets are
// of one buffer from the data's element (0, 0), its real plane at 0; the real entry points see
// the real planes only.
TEST(FilterLibrary, RefusesAResultThatPartlyOverlapsTheData)
{
    struct Overlap {
        const char* what;
        // Two codes, because the real entry points get neither xIm nor yIm: an overlap that
        // involves an imaginary plane is 0 for them and an error for the split and complex ones.
        int realCode, planesCode;
        // The strides are shared by data and result; xIm, yRe and yIm say where each plane's
        // element (0, 0) lies.
        ptrdiff_t rowStride, columnStride, xIm, yRe, yIm;
    };
    constexpr int none = 0, data = TARQUEN_ERROR_OVERLAPPING_DATA,
                  result = TARQUEN_ERROR_OVERLAPPING_RESULT;
    // With 8 rows, 3 columns and strides 1 and 8, x fills 0 to 23. A result at 23 or at -23 shares
    // one element with it, and one at 24 shares none. With column stride -8, x covers -16 to 7 and
    // a result at 23 reaches down to 7. Crossing ranges alone are no error: with column stride 16,
    // x has 0-7, 16-23 and 32-39, and a result at 8 fits in between. In the last row x has the
    // even offsets up to 46 and y the odd ones.
    const Overlap table[] = {
        {"y one element on from x", data, data, 1, 8, 100, 1, 200},
        {"y one element before x", data, data, 1, 8, 100, -1, 200},
        {"y from x's last element", data, data, 1, 8, 100, 23, 200},
        {"y ending at x's first element", data, data, 1, 8, 100, -23, 200},
        {"y from x's highest element, columns backwards", data, data, 1, -8, 100, 23, 200},
        {"y a column on from x", data, data, 1, 8, 100, 8, 200},
        {"row-major y one row on from x", data, data, 3, 1, 100, 3, 200},
        {"y over x, both backwards", data, data, -1, -8, 100, -5, 200},
        {"y's imaginary plane over x's real plane", none, data, 1, 8, 100, 200, 0},
        {"y's real plane over x's imaginary plane", none, data, 1, 8, 100, 100, 200},
        {"y's imaginary plane one on from its real plane", none, result, 1, 8, 100, 200, 201},
        {"y's imaginary plane from its real plane's last element", none, result, 1, 8, 100, 200,
         223},
        {"y in place of x", none, none, 1, 8, 100, 0, 100},
        {"y just past x", none, none, 1, 8, 100, 24, 200},
        {"y in the gaps between x's columns", none, none, 1, 16, 100, 8, 200},
        {"interleaved planes, y in place", none, none, 2, 16, 1, 0, 1},
        {"interleaved planes, y apart", none, none, 2, 16, 1, 100, 101},
        {"row-major y in the gaps of x", none, none, 6, 2, 300, 1, 301},
    };
    const size_t L = 2, R = 8, C = 3;
    const std::vector<double> s(5 * L, 0.25), sIm(5 * L, 0.0);
    const auto sos = referenceSosfilt::rowsOf(s), sosIm = referenceSosfilt::rowsOf(sIm, 0.0);
    // Element (0, 0) of x is put at 128 below. Over the table the offsets run from -28 (both
    // strides backwards, y at -5) to 347 (the imaginary result at 301, its last element 46 on), so
    // elements 100 to 475 are used and every row stays inside the 512.
    std::vector<double> pristine(512);
    // The values run from -3 to 3 and neighbours differ, so a result written one element off would
    // change the buffer.
    for (size_t i = 0; i < pristine.size(); ++i)
        pristine[i] = double(i % 7) - 3.0;
    for (const Overlap& o : table) {
        SCOPED_TRACE(o.what);
        const ptrdiff_t rs = o.rowStride, cs = o.columnStride;
        // Each entry point on a fresh buffer and state (room for the exact split form's): the
        // code, and on a code every bit of both as it was.
        auto expect = [&](int code, auto call) {
            // Eight doubles for each section and column: two planes of two delay values in two
            // parts, the largest state of any of these calls. The others use the front of it.
            std::vector<double> buffer = pristine, state(8 * L * C, 0.5);
            const std::vector<double> stateBefore = state;
            double* base = buffer.data() + 128;
            // Every call gets all four plane pointers; the lambdas for the real entry points
            // ignore the two imaginary ones.
            const int got = call(base, base + o.xIm, base + o.yRe, base + o.yIm, state.data());
            EXPECT_EQ(got, code) << tarquenErrorText(got);
            // Where the call is accepted only its code is looked at, since the buffer and the
            // state are then meant to change.
            if (code) {
                EXPECT_TRUE(sameBits(pristine, buffer.data())) << "written on a refusal";
                EXPECT_TRUE(sameBits(stateBefore, state.data())) << "state written";
            }
        };
        for (const EntryPointSet& e : entryPointSets) {
            SCOPED_TRACE(e.stem);
            // Each set gets the same coefficients in its own layout, so a refusal can come only
            // from where the planes lie.
            const double* sRe = e.scipyRows ? sos.data() : s.data();
            const double* sIm2 = e.scipyRows ? sosIm.data() : sIm.data();
            expect(o.realCode, [&](const double* x, const double*, double* y, double*,
                                   double* z) { return e.real(sRe, L, x, y, R, C, rs, cs, z); });
            expect(o.planesCode, [&](const double* x, const double* xi, double* y, double* yi,
                                     double* z) {
                return e.split(sRe, L, x, xi, y, yi, R, C, rs, cs, z);
            });
            if (e.complex)
                expect(o.planesCode, [&](const double* x, const double* xi, double* y,
                                         double* yi, double* z) {
                    return e.complex(sRe, sIm2, L, x, xi, y, yi, R, C, rs, cs, z);
                });
        }
    }
}

// scipy refuses sections whose a0 is not 1, and so do the scipy-row entry points, with nothing
// written; the direct form's sections have no a0.
TEST(FilterLibrary, SosfiltRefusesALeadingCoefficientOtherThanOne)
{
    const double eps = std::numeric_limits<double>::epsilon();
    // 1 - eps / 2 and 1 + eps are the doubles next to 1 on either side, so their refusal shows
    // that the comparison is exact and has no tolerance. The NaN is there because it has to fail a
    // test for being equal to 1.
    for (double a0 : {2.0, 1.0 - eps / 2, 1.0 + eps, 0.0, -1.0, std::nan(""), double(INFINITY)})
        for (bool inImaginaryPart : {false, true}) {
            SCOPED_TRACE(std::to_string(a0) + (inImaginaryPart ? " (imaginary part)" : ""));
            // The bad value goes into the second of three rows, so looking at the first row alone
            // would miss it. An imaginary part of 0 would make a0 exactly 1 and the call valid, so
            // that case uses 1e-300 instead, which is tiny but not zero.
            Buffers b(3, 64);
            // The second section's a0; as an imaginary part, a0 is then 1 + a0·i.
            (inImaginaryPart ? b.sosIm : b.sosRe)[6 + 3] = inImaginaryPart && a0 == 0 ? 1e-300 : a0;
            const double* x = b.x.data();
            for (const EntryPointSet& e : entryPointSets) {
                if (!e.scipyRows)
                    continue;
                SCOPED_TRACE(e.stem);
                // The real and split calls take no imaginary section plane, so a bad value there
                // cannot reach them and they would accept the sections.
                if (!inImaginaryPart) {
                    EXPECT_EQ(e.real(b.sosRe.data(), 3, x, b.yRe.data(), 8, 2, 1, 8,
                                     b.state.data()),
                              TARQUEN_ERROR_LEADING_COEFFICIENT);
                    EXPECT_EQ(e.split(b.sosRe.data(), 3, x, x, b.yRe.data(), b.yIm.data(), 8, 2,
                                      1, 8, b.state.data()),
                              TARQUEN_ERROR_LEADING_COEFFICIENT);
                }
                if (e.complex) {
                    EXPECT_EQ(e.complex(b.sosRe.data(), b.sosIm.data(), 3, x, nullptr,
                                        b.yRe.data(), b.yIm.data(), 8, 2, 1, 8, b.state.data()),
                              TARQUEN_ERROR_LEADING_COEFFICIENT);
                }
            }
            EXPECT_TRUE(b.untouched());
        }
}

TEST(FilterLibrary, EveryCodeHasItsOwnWords)
{
    // A set keeps equal strings once, so its size equals the number of codes only if no two codes
    // share their words.
    std::set<std::string> texts;
    for (int code : {0, TARQUEN_ERROR_NULL_POINTER, TARQUEN_ERROR_NO_SECTIONS,
                     TARQUEN_ERROR_TOO_LARGE, TARQUEN_ERROR_OVERLAPPING_RESULT,
                     TARQUEN_ERROR_OVERLAPPING_DATA, TARQUEN_ERROR_LEADING_COEFFICIENT}) {
        // Checked before the next line, as building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(tarquenErrorText(code), nullptr);
        texts.insert(tarquenErrorText(code));
    }
    // The seven are success and the six errors; a new code has to be added to the list above and
    // to this count.
    EXPECT_EQ(texts.size(), 7u);
    for (int unknown : {-1, 7, 1000, INT32_MIN})
        EXPECT_STREQ(tarquenErrorText(unknown), "unknown error code");
}

// The header's version is the project's, and the library returns it.
TEST(FilterLibrary, VersionIsTheProjects)
{
    const std::string version = std::to_string(TARQUEN_FILTER_VERSION_MAJOR) + "." +
                                std::to_string(TARQUEN_FILTER_VERSION_MINOR) + "." +
                                std::to_string(TARQUEN_FILTER_VERSION_PATCH);
    EXPECT_EQ(version, TARQUEN_VERSION);
    // The version number packs two decimal digits each for minor and patch. At 100 they would run
    // into the next field: 1.100.0 would give 10000 + 10000 = 20000, the same as 2.0.0.
    EXPECT_LT(TARQUEN_FILTER_VERSION_MINOR, 100);
    EXPECT_LT(TARQUEN_FILTER_VERSION_PATCH, 100);
    // Compared with the header's macro and then with the sum of its parts, so that the library,
    // the macro and the three separate numbers have to agree.
    EXPECT_EQ(tarquenFilterVersion(), TARQUEN_FILTER_VERSION);
    EXPECT_EQ(tarquenFilterVersion(), TARQUEN_FILTER_VERSION_MAJOR * 10000 +
                                          TARQUEN_FILTER_VERSION_MINOR * 100 +
                                          TARQUEN_FILTER_VERSION_PATCH);
}

} // namespace
