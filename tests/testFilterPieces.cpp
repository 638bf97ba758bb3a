// The inner kernels on every instruction-set path, in both forms, over column-major, row-major and an odd
// layout (interleaved planes, negative strides, gaps between the elements): one call from
// a given state against the plain loop from that state (the module's direct form, or scipy's
// transposed form written as scipy's users read it), results and final state bit for bit; and
// rows 0 .. k then k .. R with the state carried against one call, for every split point k of the
// short cases and the split points near every block edge of the long ones, out of place and in
// place. Nothing outside the layout's elements is written.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testPaths.h"
#include "referenceCascade.h"
#include "referenceSosfilt.h"
#include "testSupport.h"

namespace {

using Path = TestPath;

// A path and a form of the inner kernels.
struct PathForm {
    Path path;
    bool transposed;
    std::string name() const
    {
        return std::string(path.name) + (transposed ? "Transposed" : "Direct");
    }
};

std::vector<PathForm> pathForms()
{
    std::vector<PathForm> all;
    for (const Path& p : instructionSetPaths)
        for (bool transposed : {false, true})
            all.push_back({p, transposed});
    return all;
}

struct Kind {
    const char* name;
    bool sectionsComplex, dataComplex;
};
const Kind kinds[] = {{"real", false, false},
                      {"split", false, true},
                      {"complexRealData", true, false},
                      {"complexComplexData", true, true}};

enum class LayoutName { columnMajor, rowMajor, odd };

// Where a matrix's elements lie in one buffer: (r, c) of the real plane at
// origin + r·rowStride + c·columnStride, the imaginary plane imaginaryOffset further on.
struct Layout {
    const char* name;
    ptrdiff_t rowStride, columnStride, origin, imaginaryOffset;
    size_t size; // of the buffer

    ptrdiff_t at(size_t r, size_t c) const
    {
        return origin + ptrdiff_t(r) * rowStride + ptrdiff_t(c) * columnStride;
    }
};

Layout layoutOf(LayoutName name, size_t R, size_t C)
{
    const ptrdiff_t r = ptrdiff_t(R), c = ptrdiff_t(C), n = r * c;
    switch (name) {
    case LayoutName::columnMajor:
        return {"columnMajor", 1, r, 0, n, size_t(2 * n)};
    case LayoutName::rowMajor:
        return {"rowMajor", c, 1, 0, n, size_t(2 * n)};
    case LayoutName::odd:
    default: {
        // Rows 2C + 1 apart and columns 2, both backwards from the origin: the imaginary plane in
        // the gaps the real one leaves.
        const ptrdiff_t origin = (r ? (r - 1) * (2 * c + 1) : 0) + 2 * (c - 1);
        return {"odd", -(2 * c + 1), -2, origin, 1, size_t(origin + 2)};
    }
    }
}

// A signalling NaN that no arithmetic produces: an element still holding it was never written.
constexpr uint64_t poisonBits = 0x7ff4deadbeef0001;
double poison()
{
    double p;
    std::memcpy(&p, &poisonBits, sizeof p);
    return p;
}

struct Matrix {
    Layout layout;
    std::vector<double> buffer;
    double* re() { return buffer.data() + layout.origin; }
    double* im() { return re() + layout.imaginaryOffset; }
};

// Column-major planes placed in a layout, every other element poisoned.
Matrix place(const Layout& layout, size_t R, size_t C, const std::vector<double>& re,
             const std::vector<double>& im)
{
    Matrix m{layout, std::vector<double>(layout.size, poison())};
    for (size_t c = 0; c < C; ++c)
        for (size_t r = 0; r < R; ++r) {
            m.buffer[layout.at(r, c)] = re[c * R + r];
            if (!im.empty())
                m.buffer[layout.at(r, c) + layout.imaginaryOffset] = im[c * R + r];
        }
    return m;
}

std::vector<double> gather(const Matrix& m, size_t R, size_t C, ptrdiff_t plane)
{
    std::vector<double> out(R * C);
    for (size_t c = 0; c < C; ++c)
        for (size_t r = 0; r < R; ++r)
            out[c * R + r] = m.buffer[m.layout.at(r, c) + plane];
    return out;
}

// Every element of the buffer that is no element of the result still poisoned.
::testing::AssertionResult onlyElementsWritten(const Matrix& y, size_t R, size_t C, bool twoPlanes)
{
    std::vector<bool> element(y.buffer.size(), false);
    for (size_t c = 0; c < C; ++c)
        for (size_t r = 0; r < R; ++r) {
            element[y.layout.at(r, c)] = true;
            if (twoPlanes)
                element[y.layout.at(r, c) + y.layout.imaginaryOffset] = true;
        }
    for (size_t i = 0; i < y.buffer.size(); ++i)
        if (!element[i] && bitsOf(y.buffer[i]) != poisonBits)
            return ::testing::AssertionFailure() << "element " << i << " of the buffer written";
    return ::testing::AssertionSuccess();
}

struct Case {
    Kind kind;
    size_t L, R, C;
    std::vector<double> sRe, sIm, xRe, xIm; // xIm empty for real data
};

Case makeCase(const Kind& kind, size_t L, size_t R, size_t C, unsigned seed)
{
    std::mt19937_64 random(seed);
    Case c{kind, L, R, C, randomStableSections(random, L), {}, randomValues(random, R * C), {}};
    c.sIm = kind.sectionsComplex ? randomValues(random, 5 * L, 0.1) : std::vector<double>();
    if (kind.dataComplex)
        c.xIm = randomValues(random, R * C);
    return c;
}

bool twoPlanesOut(const Kind& k) { return k.sectionsComplex || k.dataComplex; }
size_t stateSize(const Case& c) { return (twoPlanesOut(c.kind) ? 4 : 2) * c.L * c.C; }

struct Expected {
    std::vector<double> yRe, yIm, state;
};

// The plain loop from the state `initial`, in the form asked for.
Expected referenceFrom(const Case& c, std::vector<double> state, bool transposed)
{
    const size_t n = c.R * c.C;
    Expected e{std::vector<double>(n), std::vector<double>(twoPlanesOut(c.kind) ? n : 0), {}};
    namespace scipy = referenceSosfilt;
    const std::vector<double> rowsRe = scipy::rowsOf(c.sRe), rowsIm = scipy::rowsOf(c.sIm, 0.0);
    if (transposed && !c.kind.sectionsComplex && !c.kind.dataComplex)
        scipy::realFrom(c.xRe.data(), e.yRe.data(), rowsRe.data(), c.C, c.R, c.L, state.data());
    else if (transposed && !c.kind.sectionsComplex)
        scipy::splitFrom(c.xRe.data(), c.xIm.data(), e.yRe.data(), e.yIm.data(), rowsRe.data(),
                         c.C, c.R, c.L, state.data());
    else if (transposed)
        scipy::complexFrom(c.xRe.data(), c.kind.dataComplex ? c.xIm.data() : nullptr,
                           e.yRe.data(), e.yIm.data(), rowsRe.data(), rowsIm.data(), c.C, c.R,
                           c.L, state.data());
    else if (!c.kind.sectionsComplex && !c.kind.dataComplex)
        reference::cascadeRealFrom(c.xRe.data(), e.yRe.data(), c.sRe.data(), c.C, c.R, c.L,
                                   state.data());
    else if (!c.kind.sectionsComplex)
        reference::cascadeSplitFrom(c.xRe.data(), c.xIm.data(), e.yRe.data(), e.yIm.data(),
                                    c.sRe.data(), c.C, c.R, c.L, state.data());
    else
        reference::cascadeComplexFrom(c.xRe.data(), c.kind.dataComplex ? c.xIm.data() : nullptr,
                                      e.yRe.data(), e.yIm.data(), c.sRe.data(), c.sIm.data(),
                                      c.C, c.R, c.L, state.data());
    e.state = std::move(state);
    return e;
}

// Rows first .. first + n − 1 of x into y, with the path's inner kernel of the case's kind.
template <class Form>
void filterRowsIn(const KernelPath<Form>& path, const Case& c, Matrix& x, Matrix& y, size_t first,
                  size_t n, double* state)
{
    const ptrdiff_t rs = x.layout.rowStride, cs = x.layout.columnStride;
    const ptrdiff_t off = ptrdiff_t(first) * rs;
    if (!c.kind.sectionsComplex && !c.kind.dataComplex)
        path.filterReal(c.sRe.data(), c.L, x.re() + off, y.re() + off, n, c.C, rs, cs, state);
    else if (!c.kind.sectionsComplex)
        path.filterSplit(c.sRe.data(), c.L, x.re() + off, x.im() + off, y.re() + off,
                         y.im() + off, n, c.C, rs, cs, state);
    else
        path.filterComplex(c.sRe.data(), c.sIm.data(), c.L, x.re() + off,
                           c.kind.dataComplex ? x.im() + off : nullptr, y.re() + off,
                           y.im() + off, n, c.C, rs, cs, state);
}
void filterRows(const PathForm& p, const Case& c, Matrix& x, Matrix& y, size_t first, size_t n,
                double* state)
{
    if (p.transposed)
        filterRowsIn(p.path.kernels<TransposedForm>(), c, x, y, first, n, state);
    else
        filterRowsIn(p.path.kernels<DirectForm>(), c, x, y, first, n, state);
}

::testing::AssertionResult matches(const Expected& e, const Matrix& y, const Case& c,
                                   const std::vector<double>& state)
{
    if (auto same = sameBits(e.yRe, gather(y, c.R, c.C, 0).data()); !same)
        return same << " (real plane)";
    if (!e.yIm.empty())
        if (auto same = sameBits(e.yIm, gather(y, c.R, c.C, y.layout.imaginaryOffset).data());
            !same)
            return same << " (imaginary plane)";
    if (auto same = sameBits(e.state, state.data()); !same)
        return same << " (state)";
    return onlyElementsWritten(y, c.R, c.C, twoPlanesOut(c.kind));
}

class FilterPieces : public ::testing::TestWithParam<PathForm> {
protected:
    void SetUp() override
    {
        if (!GetParam().path.usable())
            GTEST_SKIP() << "this processor lacks " << GetParam().path.name;
    }

    // The case in every layout, each split point k of `splits` (those up to R), out of place and
    // in place.
    void check(const Case& c, const std::vector<size_t>& splits)
    {
        const PathForm& path = GetParam();
        std::mt19937_64 random(c.L * 1000 + c.R);
        const std::vector<double> zero(stateSize(c), 0.0);
        const std::vector<double> someState = randomValues(random, stateSize(c));
        const Expected fromZero = referenceFrom(c, zero, path.transposed);
        const Expected fromSome = referenceFrom(c, someState, path.transposed);
        for (LayoutName name : {LayoutName::columnMajor, LayoutName::rowMajor, LayoutName::odd}) {
            const Layout layout = layoutOf(name, c.R, c.C);
            SCOPED_TRACE(path.name() + " " + c.kind.name + " " + layout.name +
                         " L=" + std::to_string(c.L) + " R=" + std::to_string(c.R) +
                         " C=" + std::to_string(c.C));
            Matrix x = place(layout, c.R, c.C, c.xRe, c.xIm);
            const Matrix pristine = x;
            {
                Matrix y{layout, std::vector<double>(layout.size, poison())};
                std::vector<double> state = someState;
                filterRows(path, c, x, y, 0, c.R, state.data());
                EXPECT_TRUE(matches(fromSome, y, c, state)) << "one call from a given state";
                EXPECT_TRUE(x.buffer.empty() ||
                            std::memcmp(x.buffer.data(), pristine.buffer.data(),
                                        x.buffer.size() * sizeof(double)) == 0)
                    << "the data changed";
            }
            for (size_t k : splits) {
                if (k > c.R)
                    continue;
                Matrix y{layout, std::vector<double>(layout.size, poison())};
                std::vector<double> state = zero;
                filterRows(path, c, x, y, 0, k, state.data());
                filterRows(path, c, x, y, k, c.R - k, state.data());
                ASSERT_TRUE(matches(fromZero, y, c, state)) << "split at " << k;

                // In place: the result over the data (for real data, the imaginary result plane
                // over the poisoned elements between).
                Matrix inPlace = x;
                std::vector<double> inPlaceState = zero;
                filterRows(path, c, inPlace, inPlace, 0, k, inPlaceState.data());
                filterRows(path, c, inPlace, inPlace, k, c.R - k, inPlaceState.data());
                ASSERT_TRUE(matches(fromZero, inPlace, c, inPlaceState))
                    << "in place, split at " << k;
            }
        }
    }
};

std::vector<size_t> everySplit(size_t R)
{
    std::vector<size_t> splits;
    for (size_t k = 0; k <= R; ++k)
        splits.push_back(k);
    return splits;
}

// Short columns: every split point, for group sizes from one section to a cascade cut into
// groups, and every column length up to well past the pipeline's fill.
TEST_P(FilterPieces, ShortColumnsSplitAnywhereGiveTheBitsOfOneCall)
{
    unsigned seed = 1;
    for (const Kind& kind : kinds)
        for (size_t L : {1, 2, 5, 9, 17})
            for (size_t R = 0; R <= 40; R += (R < 12 ? 1 : 7))
                check(makeCase(kind, L, R, 3, seed++), everySplit(R));
}

// Long columns that the blocked multi-group pass takes in blocks of 1024 and 2048 rows, and that
// strided layouts take in tiles of 4096: split points on both sides of every block edge.
TEST_P(FilterPieces, LongColumnsSplitAtBlockEdgesGiveTheBitsOfOneCall)
{
    const size_t R = 4096 + 7;
    // Under an emulator, at every block edge but not beside it, and one cascade of one group and
    // one of several: where the pieces are cut is the same code on every machine (cascadeColumn,
    // walkColumns), which the native builds try around each edge; what differs by machine is the
    // arithmetic in the lanes, which any cut shows.
#ifdef TARQUEN_UNDER_EMULATOR
    const size_t near = 0;
    const std::vector<size_t> lengths = {1, 33};
#else
    // Unoptimised kernels run some thirty times as slowly: there, one row on each side of every
    // edge as well as the edge itself.
#ifdef __OPTIMIZE__
    const size_t near = 3;
#else
    const size_t near = 1;
#endif
    const std::vector<size_t> lengths = {1, 3, 13, 33};
#endif
    std::vector<size_t> splits;
    for (size_t edge : {size_t(0), size_t(1024), size_t(2048), size_t(3072), size_t(4096), R})
        for (size_t k = edge < near ? 0 : edge - near; k <= edge + near && k <= R; ++k)
            splits.push_back(k);
    splits.push_back(1500);
    unsigned seed = 100;
    for (const Kind& kind : kinds)
        for (size_t L : lengths)
            check(makeCase(kind, L, R, 2, seed++), splits);
}

// Columns in lanes, two or four to a register, with leftover columns, over the cascades the lanes
// take (a few sections, and more in runs of at most sixteen).
TEST_P(FilterPieces, ColumnsInLanesGiveTheBitsOfOneCall)
{
    unsigned seed = 500;
    for (const Kind& kind : kinds)
        for (size_t L : {1, 2, 3, 4, 5, 17})
            for (size_t C : {4, 5, 9})
                for (size_t R : {0, 1, 7, 300})
                    check(makeCase(kind, L, R, C, seed++), {0, R / 3, R});
}

INSTANTIATE_TEST_SUITE_P(Paths, FilterPieces, ::testing::ValuesIn(pathForms()),
                         [](const auto& info) { return info.param.name(); });

} // namespace
