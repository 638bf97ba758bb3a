// The table of the inner kernels: every form of the list (kernels/forms.h) × the kinds it allows ×
// every instruction-set path × layout (column-major, row-major, spread, reversed, and an odd one
// of interleaved planes, negative strides and gaps between the elements) × split point, against
// the form's reference loop: one call from a given state against the plain loop from that state
// (the module's direct form, scipy's transposed form written as scipy's users read it, or that
// form in double-double, referenceExact.h), results and final state bit for bit; and rows 0 .. k
// then k .. R with the state carried against one call, for every split point k of the short cases
// and the split points near every block edge of the long ones, out of place and in place. Nothing
// outside the layout's elements is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "testPaths.h"
#include "referenceCascade.h"
#include "referenceExact.h"
#include "referenceSosfilt.h"
#include "testSupport.h"

namespace {

using Path = TestPath;

struct Kind {
    const char* name;
    bool sectionsComplex, dataComplex;
};
const Kind kinds[] = {{"real", false, false},
                      {"split", false, true},
                      {"complexRealData", true, false},
                      {"complexComplexData", true, true}};

enum class LayoutName { columnMajor, rowMajor, spread, rowsReversed, columnsReversed, odd };
const std::vector<LayoutName> everyLayout = {LayoutName::columnMajor,  LayoutName::rowMajor,
                                             LayoutName::spread,       LayoutName::rowsReversed,
                                             LayoutName::columnsReversed, LayoutName::odd};
// The layouts that differ in how the pieces are cut (a stride of 1 or none, and backwards).
const std::vector<LayoutName> cuttingLayouts = {LayoutName::columnMajor, LayoutName::rowMajor,
                                                LayoutName::odd};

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
    case LayoutName::spread: {
        // Neither stride 1: rows 2 apart, columns 2R + 1, the imaginary plane after the real one.
        const ptrdiff_t plane = (2 * r + 1) * c + 1;
        return {"spread", 2, 2 * r + 1, 0, plane, size_t(2 * plane)};
    }
    case LayoutName::rowsReversed:
        return {"rowsReversed", -c, 1, r > 0 ? (r - 1) * c : 0, n, size_t(2 * n)};
    case LayoutName::columnsReversed:
        return {"columnsReversed", 1, -r, c > 0 ? (c - 1) * r : 0, n, size_t(2 * n)};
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
size_t stateSize(const Case& c, size_t stateWidth)
{
    return (twoPlanesOut(c.kind) ? 2 : 1) * stateWidth * c.L * c.C;
}

struct Expected {
    std::vector<double> yRe, yIm, state;
};

// Each form's reference loop from a state, the plain loop every path must match: one for every
// form of the list, or this file does not compile.
template <class Form>
struct ReferenceLoop;

template <>
struct ReferenceLoop<DirectForm> {
    static Expected from(const Case& c, std::vector<double> state)
    {
        Expected e{std::vector<double>(c.R * c.C),
                   std::vector<double>(twoPlanesOut(c.kind) ? c.R * c.C : 0), {}};
        if (!c.kind.sectionsComplex && !c.kind.dataComplex)
            reference::cascadeRealFrom(c.xRe.data(), e.yRe.data(), c.sRe.data(), c.C, c.R, c.L,
                                       state.data());
        else if (!c.kind.sectionsComplex)
            reference::cascadeSplitFrom(c.xRe.data(), c.xIm.data(), e.yRe.data(), e.yIm.data(),
                                        c.sRe.data(), c.C, c.R, c.L, state.data());
        else
            reference::cascadeComplexFrom(c.xRe.data(),
                                          c.kind.dataComplex ? c.xIm.data() : nullptr,
                                          e.yRe.data(), e.yIm.data(), c.sRe.data(), c.sIm.data(),
                                          c.C, c.R, c.L, state.data());
        e.state = std::move(state);
        return e;
    }
};

template <>
struct ReferenceLoop<TransposedForm> {
    static Expected from(const Case& c, std::vector<double> state)
    {
        Expected e{std::vector<double>(c.R * c.C),
                   std::vector<double>(twoPlanesOut(c.kind) ? c.R * c.C : 0), {}};
        namespace scipy = referenceSosfilt;
        const std::vector<double> rowsRe = scipy::rowsOf(c.sRe),
                                  rowsIm = scipy::rowsOf(c.sIm, 0.0);
        if (!c.kind.sectionsComplex && !c.kind.dataComplex)
            scipy::realFrom(c.xRe.data(), e.yRe.data(), rowsRe.data(), c.C, c.R, c.L,
                            state.data());
        else if (!c.kind.sectionsComplex)
            scipy::splitFrom(c.xRe.data(), c.xIm.data(), e.yRe.data(), e.yIm.data(),
                             rowsRe.data(), c.C, c.R, c.L, state.data());
        else
            scipy::complexFrom(c.xRe.data(), c.kind.dataComplex ? c.xIm.data() : nullptr,
                               e.yRe.data(), e.yIm.data(), rowsRe.data(), rowsIm.data(), c.C,
                               c.R, c.L, state.data());
        e.state = std::move(state);
        return e;
    }
};

template <>
struct ReferenceLoop<ExactForm> {
    static Expected from(const Case& c, std::vector<double> state)
    {
        Expected e{std::vector<double>(c.R * c.C),
                   std::vector<double>(twoPlanesOut(c.kind) ? c.R * c.C : 0), {}};
        if (!c.kind.sectionsComplex && !c.kind.dataComplex)
            referenceExact::realFrom(c.xRe.data(), e.yRe.data(), c.sRe.data(), c.C, c.R, c.L,
                                     state.data());
        else if (!c.kind.sectionsComplex)
            referenceExact::splitFrom(c.xRe.data(), c.xIm.data(), e.yRe.data(), e.yIm.data(),
                                      c.sRe.data(), c.C, c.R, c.L, state.data());
        else
            referenceExact::complexFrom(c.xRe.data(), c.kind.dataComplex ? c.xIm.data() : nullptr,
                                        e.yRe.data(), e.yIm.data(), c.sRe.data(), c.sIm.data(),
                                        c.C, c.R, c.L, state.data());
        e.state = std::move(state);
        return e;
    }
};

// A plane of (−a1, −a2, b0, b1, b2) sections as Form takes them: the transposed form takes a1 and
// a2 themselves.
template <class Form>
std::vector<double> sectionsFor(std::vector<double> sections)
{
    if constexpr (std::is_same_v<Form, TransposedForm>)
        for (size_t k = 0; k < sections.size() / 5; ++k) {
            sections[5 * k] = -sections[5 * k];
            sections[5 * k + 1] = -sections[5 * k + 1];
        }
    return sections;
}

// Rows first .. first + n − 1 of x into y, with the path's inner kernel of the case's kind.
template <class Form>
void filterRowsIn(const KernelPath<Form>& path, const Case& c, Matrix& x, Matrix& y, size_t first,
                  size_t n, double* state)
{
    const ptrdiff_t rs = x.layout.rowStride, cs = x.layout.columnStride;
    const ptrdiff_t off = ptrdiff_t(first) * rs;
    const std::vector<double> sRe = sectionsFor<Form>(c.sRe), sIm = sectionsFor<Form>(c.sIm);
    if (!c.kind.sectionsComplex && !c.kind.dataComplex)
        path.filterReal(sRe.data(), c.L, x.re() + off, y.re() + off, n, c.C, rs, cs, state);
    else if (!c.kind.sectionsComplex)
        path.filterSplit(sRe.data(), c.L, x.re() + off, x.im() + off, y.re() + off,
                         y.im() + off, n, c.C, rs, cs, state);
    else
        path.filterComplex(sRe.data(), sIm.data(), c.L, x.re() + off,
                           c.kind.dataComplex ? x.im() + off : nullptr, y.re() + off,
                           y.im() + off, n, c.C, rs, cs, state);
}
template <class Form>
void filterRowsOf(const Path& p, const Case& c, Matrix& x, Matrix& y, size_t first, size_t n,
                  double* state)
{
    filterRowsIn(p.kernels<Form>(), c, x, y, first, n, state);
}

// What a form promises where values are not finite, beyond its reference loop's bits (whose NaNs
// are not compared, as a plain loop orders its operands as the compiler likes): from the case's
// start state, its results' planes and final state on a path; none for a form that promises
// nothing more.
using Promise = ::testing::AssertionResult (*)(const Path&, const Case&,
                                               const std::vector<double>&,
                                               const std::vector<double>&,
                                               const std::vector<double>&,
                                               const std::vector<double>&);
template <class Form>
struct FormPromise {
    static constexpr Promise promise = nullptr;
};

// Where the transposed form on the same path, from the pairs' higher parts, is ±∞ or NaN, the
// exact form gives the same bits, in the results and in the higher parts of the final state. The
// transposed form's a1 and a2 are −c0 and −c1, but a NaN is c0 or c1 itself, as the exact form's
// entry points take scipy's rows: the exact form adds c0·y where that form subtracts a1·y, and
// both then give the same NaN, sign included.
::testing::AssertionResult exactKeepsTransposedNonFinite(const Path& path, const Case& c,
                                                          const std::vector<double>& start,
                                                          const std::vector<double>& yRe,
                                                          const std::vector<double>& yIm,
                                                          const std::vector<double>& finalState)
{
    Case transposed = c;
    for (std::vector<double>* plane : {&transposed.sRe, &transposed.sIm})
        for (size_t n = 0; n < plane->size(); ++n)
            if (n % 5 < 2 && std::isnan((*plane)[n]))
                (*plane)[n] = -(*plane)[n];
    std::vector<double> state(start.size() / 2);
    for (size_t n = 0; n < state.size(); ++n)
        state[n] = start[2 * n];
    const Layout layout = layoutOf(LayoutName::columnMajor, c.R, c.C);
    Matrix x = place(layout, c.R, c.C, c.xRe, c.xIm);
    Matrix y{layout, std::vector<double>(layout.size, poison())};
    filterRowsIn(path.kernels<TransposedForm>(), transposed, x, y, 0, c.R, state.data());
    auto same = [](const std::vector<double>& p, const double* e, const char* what,
                   size_t step) -> ::testing::AssertionResult {
        for (size_t n = 0; n < p.size(); ++n)
            if (!std::isfinite(p[n]) && bitsOf(p[n]) != bitsOf(e[step * n]))
                return ::testing::AssertionFailure()
                       << what << " " << n << ": the transposed form's " << p[n]
                       << ", the exact form's " << e[step * n];
        return ::testing::AssertionSuccess();
    };
    if (auto s = same(gather(y, c.R, c.C, 0), yRe.data(), "real part", 1); !s)
        return s;
    if (twoPlanesOut(c.kind))
        if (auto s = same(gather(y, c.R, c.C, layout.imaginaryOffset), yIm.data(),
                          "imaginary part", 1);
            !s)
            return s;
    return same(state, finalState.data(), "state", 2);
}
template <>
struct FormPromise<ExactForm> {
    static constexpr Promise promise = exactKeepsTransposedNonFinite;
};

// A row of the table: a form, the kinds it allows, the doubles of state a section keeps, whether
// its step is costly (the exact form's takes some ten times the operations of the others), its
// kernels on a path, its reference loop and its promise where values are not finite.
struct FormRow {
    const char* name;
    bool complexKernel;
    size_t stateWidth;
    bool costly;
    void (*filterRows)(const Path&, const Case&, Matrix&, Matrix&, size_t, size_t, double*);
    Expected (*reference)(const Case&, std::vector<double>);
    Promise promise;
};
#define TARQUEN_FORM_ROW(Form, kernels, kinds)                                                   \
    FormRow{#Form, FormKinds<Form>::complex, Form::stateWidth,                                    \
            std::is_same_v<Form, ExactForm>, filterRowsOf<Form>,                                  \
            ReferenceLoop<Form>::from, FormPromise<Form>::promise},
const FormRow formRows[] = {TARQUEN_FOR_EACH_FORM(TARQUEN_FORM_ROW)};
#undef TARQUEN_FORM_ROW

// A path and a form of the inner kernels: every path with every form.
struct PathForm {
    Path path;
    FormRow form;
    std::string name() const { return std::string(path.name) + form.name; }
    bool allows(const Kind& kind) const { return form.complexKernel || !kind.sectionsComplex; }
};

std::vector<PathForm> pathForms()
{
    std::vector<PathForm> all;
    for (const Path& p : instructionSetPaths)
        for (const FormRow& form : formRows)
            all.push_back({p, form});
    return all;
}

void filterRows(const PathForm& p, const Case& c, Matrix& x, Matrix& y, size_t first, size_t n,
                double* state)
{
    p.form.filterRows(p.path, c, x, y, first, n, state);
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

// The kernels run tens of times as slowly under an emulator and unoptimised as natively optimised.
#if defined(TARQUEN_UNDER_EMULATOR) || !defined(__OPTIMIZE__)
constexpr bool slowKernels = true;
#else
constexpr bool slowKernels = false;
#endif

class FilterPieces : public ::testing::TestWithParam<PathForm> {
protected:
    // Where the kernels are slow, a costly form's step takes fewer cases where the cases differ in
    // where the pieces are cut, not in the arithmetic: the cutting is the same code on every
    // machine and at every optimisation, which the optimised native builds try in full.
    static bool fewer() { return slowKernels && GetParam().form.costly; }

    void SetUp() override
    {
        if (!GetParam().path.usable())
            GTEST_SKIP() << "this processor lacks " << GetParam().path.name;
    }

    // The case in each of `layouts`, each split point k of `splits` (those up to R), out of place
    // and in place; with `special` values, the form's promise for them too.
    void check(const Case& c, const std::vector<size_t>& splits,
               const std::vector<LayoutName>& layouts = everyLayout, bool special = false)
    {
        const PathForm& path = GetParam();
        if (!path.allows(c.kind))
            return;
        std::mt19937_64 random(c.L * 1000 + c.R);
        const size_t stateCount = stateSize(c, path.form.stateWidth);
        const std::vector<double> zero(stateCount, 0.0);
        std::vector<double> someState = randomValues(random, stateCount);
        // A state of pairs (hi, lo): each lower part far below its higher one.
        if (path.form.stateWidth == 4)
            for (size_t n = 1; n < someState.size(); n += 2)
                someState[n] *= 0x1p-60;
        auto promised = [&](const std::vector<double>& start, const Matrix& y,
                            const std::vector<double>& state) {
            if (!special || !path.form.promise)
                return ::testing::AssertionSuccess();
            return path.form.promise(path.path, c, start, gather(y, c.R, c.C, 0),
                                     twoPlanesOut(c.kind)
                                         ? gather(y, c.R, c.C, y.layout.imaginaryOffset)
                                         : std::vector<double>(),
                                     state);
        };
        const Expected fromZero = path.form.reference(c, zero);
        const Expected fromSome = path.form.reference(c, someState);
        for (LayoutName name : layouts) {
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
                EXPECT_TRUE(promised(someState, y, state)) << "one call from a given state";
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
                ASSERT_TRUE(promised(zero, y, state)) << "split at " << k;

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
            for (size_t R = 0; R <= 40; R += (R < 12 ? 1 : 7)) {
                // Fewer: the pipeline's first steps, the middle and the last steps.
                const std::vector<size_t> splits =
                    fewer() ? std::vector<size_t>{0, 1, 2, R / 2, R ? R - 1 : 0, R}
                            : everySplit(R);
                check(makeCase(kind, L, R, 3, seed++), splits);
            }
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
    // Fewer: a cascade of two runs, as the costly form's arrangements cut it on the emulated
    // paths (runs of at most eight sections), and fewer edges.
    const std::vector<size_t> lengths = fewer() ? std::vector<size_t>{1, 9}
                                                : std::vector<size_t>{1, 33};
#else
    // Unoptimised kernels run some thirty times as slowly: there, one row on each side of every
    // edge as well as the edge itself.
#ifdef __OPTIMIZE__
    const size_t near = 3;
#else
    const size_t near = 1;
#endif
    const std::vector<size_t> lengths = fewer() ? std::vector<size_t>{1, 9}
                                                : std::vector<size_t>{1, 3, 13, 33};
#endif
    std::vector<size_t> splits;
    for (size_t edge : {size_t(0), size_t(1024), size_t(2048), size_t(3072), size_t(4096), R})
        for (size_t k = edge < near ? 0 : edge - near; k <= edge + near && k <= R; ++k)
            splits.push_back(k);
    splits.push_back(1500);
    if (fewer())
        splits = {0, 1024, 1500, R};
    unsigned seed = 100;
    for (const Kind& kind : kinds)
        for (size_t L : lengths)
            check(makeCase(kind, L, R, 2, seed++), splits, cuttingLayouts);
}

// Columns in lanes, two or four to a register, with leftover columns, over the cascades the lanes
// take (a few sections, and more in runs of at most sixteen), short columns and columns past the
// lanes' blocks of rows. The column counts fill one register, two, three and four side by side
// (on either width), and several such groups and bands of them, each with leftovers, over the
// cascades that take them so; the long columns are long enough for registers to run some rows
// apart.
TEST_P(FilterPieces, ColumnsInLanesGiveTheBitsOfOneCall)
{
    // Under an emulator, columns past the blocks of rows for a few cascades and the most columns
    // only: the blocks are cut by the same code on every machine.
#ifdef TARQUEN_UNDER_EMULATOR
    // Fewer: one run, whole or not, and a run and one more section (runs of at most eight
    // sections on the emulated paths).
    const std::vector<size_t> lengths = fewer() ? std::vector<size_t>{1, 2, 5, 8, 9}
                                                : std::vector<size_t>{1, 2, 4, 5, 16, 17};
    auto longColumns = [](size_t L, size_t C) {
        return (C == 9 && (L == 1 || L == 9 || (!fewer() && (L == 4 || L == 16)))) ||
               (C == 69 && L == 1);
    };
    // Column counts of one register and leftovers, of registers side by side and of bands of them.
    const std::vector<size_t> columnCounts{4, 5, 9, 69};
#else
    const std::vector<size_t> columnCounts{4, 5, 9, 14, 19, 69};
    const std::vector<size_t> lengths = fewer()
                                            ? std::vector<size_t>{1, 2, 5, 8, 9, 17}
                                            : std::vector<size_t>{1, 2, 3, 4, 5, 8, 13, 16, 17};
    auto longColumns = [](size_t, size_t) { return true; };
#endif
    unsigned seed = 500;
    for (const Kind& kind : kinds)
        for (size_t L : lengths)
            for (size_t C : columnCounts)
                for (size_t R : {0, 1, 7, 300, 1030})
                    // Registers side by side only through runs of one or two sections.
                    if ((C < 14 || L <= 2 || L == 17) && (R < 1030 || longColumns(L, C))) {
                        // Fewer: one cut, in the layouts that cut differently.
                        if (fewer())
                            check(makeCase(kind, L, R, C, seed++), {R / 3}, cuttingLayouts);
                        else
                            check(makeCase(kind, L, R, C, seed++), {0, R / 3, R});
                    }
}

// Two or three columns sharing registers, alone or left over past whole registers of columns (6
// and 7 on a path of four lanes; 3 takes a register of two and the one beside it on a path of
// two), interleaved and planar and every other layout, from cascades of one pass to a few passes
// over blocks of rows and past the most sections they take, cut anywhere.
TEST_P(FilterPieces, TwoAndThreeColumnsSharingRegistersGiveTheBitsOfOneCall)
{
#ifdef TARQUEN_UNDER_EMULATOR
    // Under an emulator, a pass of one section, of a few and past the most, over a fill, a short
    // column and one of a few blocks, cut in one place: the passes and blocks are cut by the same
    // code on every machine, and the lanes' arithmetic shows in any case.
    const bool emulated = true;
    const std::vector<size_t> lengths =
        fewer() ? std::vector<size_t>{1, 9} : std::vector<size_t>{1, 4, 9};
    const std::vector<size_t> rowCounts =
        fewer() ? std::vector<size_t>{3, 700} : std::vector<size_t>{1, 9, 700};
#else
    const bool emulated = false;
    const std::vector<size_t> lengths =
        fewer() ? std::vector<size_t>{1, 5, 9} : std::vector<size_t>{1, 2, 3, 4, 5, 8, 9};
    const std::vector<size_t> rowCounts =
        fewer() ? std::vector<size_t>{3, 700} : std::vector<size_t>{0, 1, 3, 9, 700, 1100};
#endif
    unsigned seed = 700;
    for (const Kind& kind : kinds)
        for (size_t L : lengths)
            for (size_t C : {2, 3, 6, 7})
                for (size_t R : rowCounts) {
                    if (fewer() || emulated)
                        check(makeCase(kind, L, R, C, seed++), {R / 3}, cuttingLayouts);
                    else
                        check(makeCase(kind, L, R, C, seed++), {0, 1, R / 3, R});
                }
}

struct Shape {
    size_t rows, columns, sections;
};

// Rows 0 to a few times the section count, sections 1 to 17 and a few longer ones, 1 to 3
// columns, and 4 to 9 columns on fewer shapes: every way a software pipeline over the sections can be cut short (columns shorter than
// its fill, a fill and drain with no steady state between, one or two steady steps), every group
// size, and cascades cut into three or four groups of unequal sizes. Then long columns, some
// ending a few rows past a multiple of 1024 so that a long cascade, taken a block of rows at a
// time, also ends on a short block.
std::vector<Shape> sweepShapes()
{
    std::vector<Shape> shapes;
    for (size_t L : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 25, 32, 33})
        for (size_t C : {1, 2, 3})
            for (size_t R = 0; R <= 3 * L + 2; R += (R < 10 ? 1 : 3))
                shapes.push_back({R, C, L});
    // Columns in lanes, two or four to a register, with every count of leftover columns.
    for (size_t L : {1, 2, 3, 5, 8, 16, 17})
        for (size_t C : {4, 5, 6, 7, 8, 9})
            for (size_t R : {0, 1, 2, 3, 4, 5, 9, 40})
                shapes.push_back({R, C, L});
    for (size_t L : {1, 4, 8, 16})
        shapes.push_back({5000, 2, L});
    for (size_t L : {1, 4, 9, 16})
        shapes.push_back({2051, 6, L});
    for (size_t L : {7, 13, 16, 25})
        for (size_t R : {1025, 2051, 4105})
            shapes.push_back({R, 2, L});
    return shapes;
}

// Every kind over the sweep of shapes, column-major, one call from a zero state.
TEST_P(FilterPieces, EveryShapeGivesTheReferenceBitsInOneCall)
{
    unsigned seed = 2000;
    for (const Kind& kind : kinds) {
        if (!GetParam().allows(kind))
            continue;
        for (const Shape& s : sweepShapes()) {
            // Fewer: the long columns through few sections only, as the other tests here take
            // the long ones.
            if (fewer() && s.rows * s.sections > 20000)
                continue;
            const Case c = makeCase(kind, s.sections, s.rows, s.columns, seed++);
            const std::vector<double> zero(stateSize(c, GetParam().form.stateWidth), 0.0);
            const Expected e = GetParam().form.reference(c, zero);
            const Layout layout = layoutOf(LayoutName::columnMajor, c.R, c.C);
            Matrix x = place(layout, c.R, c.C, c.xRe, c.xIm);
            Matrix y{layout, std::vector<double>(layout.size, poison())};
            std::vector<double> state = zero;
            filterRows(GetParam(), c, x, y, 0, c.R, state.data());
            ASSERT_TRUE(matches(e, y, c, state))
                << GetParam().name() << " " << kind.name << " R=" << s.rows
                << " C=" << s.columns << " L=" << s.sections;
        }
    }
}

// Values that stress the arithmetic rather than the loop structure: infinities, NaN, signed
// zeros, subnormals and huge numbers, in data and coefficients alike; and for the exact form, the
// transposed form's infinities and NaNs wherever that form has them.
TEST_P(FilterPieces, SpecialValuesGiveTheReferenceBits)
{
    const double specials[] = {0.0, -0.0, 1.0, -1.0, INFINITY, -INFINITY, NAN, 4.9e-324,
                               -2.2e-308, 1e308, -1e308, 0.5, 3.0};
    std::mt19937_64 random(4);
    std::uniform_int_distribution<size_t> pick(0, std::size(specials) - 1);
    auto draw = [&](std::vector<double>& values) {
        for (double& v : values)
            v = specials[pick(random)];
    };
    unsigned seed = 900;
    for (const Kind& kind : kinds)
        for (size_t L : {1, 2, 3, 4, 5, 6, 7, 9, 13}) {
            Case c = makeCase(kind, L, 40, 3, seed++);
            for (std::vector<double>* values : {&c.sRe, &c.sIm, &c.xRe, &c.xIm})
                draw(*values);
            check(c, {0, 17, 40}, everyLayout, true);
        }
}

INSTANTIATE_TEST_SUITE_P(Paths, FilterPieces, ::testing::ValuesIn(pathForms()),
                         [](const auto& info) { return info.param.name(); });

} // namespace
