// The exact form's complex cascade on one instruction-set path: complex sections on complex or
// real data, every section·sample one complexSectionStep of exactComplexStep.h, lane for lane, so
// that every arrangement gives the same bits:
// - whole registers of columns side by side (four to a 256-bit register on the AVX path, two to a
//   128-bit one on SSE2; one elsewhere), lane q holding column q;
// - the columns left over one at a time.
// Up to runSections sections go in one run over the rows; a longer cascade goes a block of rows at
// a time, each run passing its pairs, unrounded, to the next through a buffer. Only the last run
// rounds.
#include <cstring>

#include "filter.h"
#include "kernelPaths.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#ifdef __AVX__
#include <immintrin.h>
#endif
#endif

#include "exactComplexStep.h"
#include "isa.h"

// Registers are template arguments here; their alignment attribute is not part of the type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace TARQUEN_ISA {
namespace {

#if defined(__x86_64__) && defined(__AVX__)
using Wide = __m256d;
#elif defined(__x86_64__)
using Wide = __m128d;
#else
using Wide = double;
#endif
template <class Lanes>
constexpr size_t lanesOf = sizeof(Lanes) / sizeof(double);
constexpr size_t W = lanesOf<Wide>;

constexpr size_t runSections = 8;
constexpr size_t blockRows = 256;

template <class Lanes>
inline Lanes lanesFrom(const double* v)
{
    Lanes r;
    std::memcpy(&r, v, sizeof r);
    return r;
}
template <class Lanes>
inline void lanesTo(double* v, Lanes r)
{
    std::memcpy(v, &r, sizeof r);
}

template <class Lanes>
using Value = ComplexDoubleDouble<Lanes>;

// lanesOf<Lanes> columns' samples: the data (low parts +0, imaginary parts +0 where im is null),
// the rounded result, or the buffer of pairs between runs.
template <class Lanes>
struct DataIn {
    const double* re;
    const double* im;
    ptrdiff_t rowStride, columnStride;
    Value<Lanes> operator()(size_t i) const
    {
        constexpr size_t G = lanesOf<Lanes>;
        double r[G], m[G], zero[G] = {};
        for (size_t q = 0; q < G; ++q) {
            const ptrdiff_t at = ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride;
            r[q] = re[at];
            m[q] = im ? im[at] : 0.0;
        }
        const Lanes z = lanesFrom<Lanes>(zero);
        return {{lanesFrom<Lanes>(r), z}, {lanesFrom<Lanes>(m), z}};
    }
    DataIn from(size_t first) const
    {
        const ptrdiff_t at = ptrdiff_t(first) * rowStride;
        return {re + at, im ? im + at : nullptr, rowStride, columnStride};
    }
};
template <class Lanes>
struct DataOut {
    double* re;
    double* im;
    ptrdiff_t rowStride, columnStride;
    void operator()(size_t i, const Value<Lanes>& v) const
    {
        constexpr size_t G = lanesOf<Lanes>;
        double r[G], m[G];
        lanesTo(r, roundedValue(v.re));
        lanesTo(m, roundedValue(v.im));
        for (size_t q = 0; q < G; ++q) {
            const ptrdiff_t at = ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride;
            re[at] = r[q];
            im[at] = m[q];
        }
    }
    DataOut from(size_t first) const
    {
        const ptrdiff_t at = ptrdiff_t(first) * rowStride;
        return {re + at, im + at, rowStride, columnStride};
    }
};
template <class Lanes>
struct PairsIn {
    const Value<Lanes>* p;
    Value<Lanes> operator()(size_t i) const { return p[i]; }
};
template <class Lanes>
struct PairsOut {
    Value<Lanes>* p;
    void operator()(size_t i, const Value<Lanes>& v) const { p[i] = v; }
};

// Where lanesOf<Lanes> columns' state is: column q's slice of the real parts at re[q], of the
// imaginary parts at im[q].
template <class Lanes>
struct Slices {
    double* re[lanesOf<Lanes>];
    double* im[lanesOf<Lanes>];
};

template <class Lanes>
inline Lanes sameInEveryLane(double v)
{
    double all[lanesOf<Lanes>];
    for (double& a : all)
        a = v;
    return lanesFrom<Lanes>(all);
}

template <class Lanes>
inline ExactCoefficient<Lanes> coefficientLanes(double c)
{
    const ExactCoefficient<double> s = exactCoefficient(c);
    return {sameInEveryLane<Lanes>(s.value), sameInEveryLane<Lanes>(s.high),
            sameInEveryLane<Lanes>(s.low)};
}

// Part e of section k's state (z1 hi, z1 lo, z2 hi, z2 lo) in every lane.
template <class Lanes>
inline Lanes stateLanes(double* const* slices, size_t k, size_t e)
{
    double v[lanesOf<Lanes>];
    for (size_t q = 0; q < lanesOf<Lanes>; ++q)
        v[q] = slices[q][4 * k + e];
    return lanesFrom<Lanes>(v);
}
template <class Lanes>
inline void storeState(double* const* slices, size_t k, size_t e, Lanes lanes)
{
    double v[lanesOf<Lanes>];
    lanesTo(v, lanes);
    for (size_t q = 0; q < lanesOf<Lanes>; ++q)
        slices[q][4 * k + e] = v[q];
}

// K sections (K <= runSections) over n rows, from in to out; the slices point at the first
// section's state.
template <class Lanes, class In, class Out>
void exactRun(const double* sectionsRe, const double* sectionsIm, size_t K,
              const Slices<Lanes>& state, In in, Out out, size_t n)
{
    ExactComplexCoefficient<Lanes> c[5 * runSections];
    for (size_t i = 0; i < 5 * K; ++i)
        c[i] = {coefficientLanes<Lanes>(sectionsRe[i]), coefficientLanes<Lanes>(sectionsIm[i]),
                coefficientLanes<Lanes>(-sectionsIm[i])};
    Value<Lanes> z1[runSections], z2[runSections];
    for (size_t k = 0; k < K; ++k) {
        auto part = [&](double* const* slices, size_t e) {
            return stateValue(stateLanes<Lanes>(slices, k, e), stateLanes<Lanes>(slices, k, e + 1));
        };
        z1[k] = {part(state.re, 0), part(state.im, 0)};
        z2[k] = {part(state.re, 2), part(state.im, 2)};
    }
    for (size_t t = 0; t < n; ++t) {
        Value<Lanes> v = in(t);
        for (size_t k = 0; k < K; ++k)
            v = complexSectionStep(&c[5 * k], z1[k], z2[k], v);
        out(t, v);
    }
    for (size_t k = 0; k < K; ++k) {
        const Value<Lanes>* z[2] = {&z1[k], &z2[k]};
        for (size_t d = 0; d < 2; ++d) {
            storeState(state.re, k, 2 * d, z[d]->re.hi);
            storeState(state.re, k, 2 * d + 1, z[d]->re.lo);
            storeState(state.im, k, 2 * d, z[d]->im.hi);
            storeState(state.im, k, 2 * d + 1, z[d]->im.lo);
        }
    }
}

// lanesOf<Lanes> columns through the whole cascade: one run straight from the data to the result,
// or blocks of rows through runs of runSections sections with the pairs between runs in a buffer.
template <class Lanes>
void exactColumns(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                  DataIn<Lanes> in, DataOut<Lanes> out, size_t rows, const Slices<Lanes>& state)
{
    auto runOf = [&](size_t k, size_t K, auto from, auto to, size_t n) {
        Slices<Lanes> at;
        for (size_t q = 0; q < lanesOf<Lanes>; ++q) {
            at.re[q] = state.re[q] + 4 * k;
            at.im[q] = state.im[q] + 4 * k;
        }
        exactRun<Lanes>(sectionsRe + 5 * k, sectionsIm + 5 * k, K, at, from, to, n);
    };
    if (sectionCount <= runSections) {
        runOf(0, sectionCount, in, out, rows);
        return;
    }
    Value<Lanes> buffer[blockRows];
    for (size_t first = 0; first < rows; first += blockRows) {
        const size_t n = rows - first < blockRows ? rows - first : blockRows;
        for (size_t k = 0; k < sectionCount; k += runSections) {
            const size_t K = sectionCount - k < runSections ? sectionCount - k : runSections;
            if (k == 0)
                runOf(k, K, in.from(first), PairsOut<Lanes>{buffer}, n);
            else if (k + K == sectionCount)
                runOf(k, K, PairsIn<Lanes>{buffer}, out.from(first), n);
            else
                runOf(k, K, PairsIn<Lanes>{buffer}, PairsOut<Lanes>{buffer}, n);
        }
    }
}

template <class Lanes>
void exactColumnsFrom(size_t j, const double* sectionsRe, const double* sectionsIm,
                      size_t sectionCount, const double* xRe, const double* xIm, double* yRe,
                      double* yIm, size_t rows, ptrdiff_t rowStride, ptrdiff_t columnStride,
                      double* state, size_t columns)
{
    const size_t width = ExactForm::stateWidth * sectionCount;
    const size_t half = width * columns;
    Slices<Lanes> slices;
    for (size_t q = 0; q < lanesOf<Lanes>; ++q) {
        slices.re[q] = state + width * (j + q);
        slices.im[q] = state + half + width * (j + q);
    }
    const ptrdiff_t at = ptrdiff_t(j) * columnStride;
    exactColumns<Lanes>(sectionsRe, sectionsIm, sectionCount,
                        {xRe + at, xIm ? xIm + at : nullptr, rowStride, columnStride},
                        {yRe + at, yIm + at, rowStride, columnStride}, rows, slices);
}

} // namespace

template <>
void filterComplex<ExactForm>(const double* sectionsRe, const double* sectionsIm,
                              size_t sectionCount, const double* xRe, const double* xIm,
                              double* yRe, double* yIm, size_t rows, size_t columns,
                              ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    size_t j = 0;
    if (W > 1)
        for (; j + W <= columns; j += W)
            exactColumnsFrom<Wide>(j, sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm,
                                   rows, rowStride, columnStride, state, columns);
    for (; j < columns; ++j)
        exactColumnsFrom<double>(j, sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm,
                                 rows, rowStride, columnStride, state, columns);
}

} // namespace TARQUEN_ISA
