// The exact form's complex cascade on one instruction-set path: complex sections on complex or
// real data, every section·sample one complexSectionStep of exactComplexStep.h, lane for lane, so
// that every arrangement gives the same bits:
// - whole registers of columns side by side (four to a 256-bit register on the AVX path, two to a
//   128-bit one on SSE2; one elsewhere), lane q holding column q, real and imaginary parts in
//   registers of their own;
// - the columns left over one at a time, on x86-64 each value's real and imaginary parts in the
//   two lanes of one 128-bit register; on AVX two sections to a 256-bit register, skewed one
//   sample apart.
// Up to runSections sections go in one run over the rows; a longer cascade goes a block of rows at
// a time, each run passing its pairs, unrounded, to the next through a buffer. Only the last run
// rounds.
#include <cstring>
#include <type_traits>

#include "../dispatch/filter.h"
#include "../dispatch/kernelPaths.h"

#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
#include <emmintrin.h>
#if defined(TARQUEN_PATH_AVX)
#include <immintrin.h>
#endif
#endif

#include "../step/exactComplexStep.h"
#include "../paths/isa.h"
#include "sectionLayouts.h"
#include "unrolled.h"

// Registers are template arguments here; their alignment attribute is not part of the type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace TARQUEN_ISA {
namespace {

#if defined(TARQUEN_PATH_AVX)
using Wide = __m256d;
#elif defined(TARQUEN_PATH_SSE2)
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

// How a kind of register holds values: Apart<Lanes> holds lanesOf<Lanes> columns' values with
// their real and imaginary parts apart; InLanes one column's, its real and imaginary parts in the
// two lanes of one register. Both give every lane the same operations in the same order.
// Values go in and out as parts[p][q], part p (0 real, 1 imaginary) of column q.
template <class Lanes>
struct Apart {
    static constexpr size_t columns = lanesOf<Lanes>;
    using Value = ComplexDoubleDouble<Lanes>;
    using Coefficient = ExactComplexCoefficient<Lanes>;
    using Parts = double[2][columns];
    static Coefficient coefficient(double re, double im)
    {
        return {coefficientLanes(re), coefficientLanes(im), coefficientLanes(-im)};
    }
    static ExactCoefficient<Lanes> coefficientLanes(double c)
    {
        const ExactCoefficient<double> s = exactCoefficient(c);
        return {sameInEveryLane(s.value), sameInEveryLane(s.high), sameInEveryLane(s.low)};
    }
    static Lanes sameInEveryLane(double v)
    {
        double all[columns];
        for (double& a : all)
            a = v;
        return lanesFrom<Lanes>(all);
    }
    static Value value(const Parts& hi, const Parts& lo)
    {
        return {{lanesFrom<Lanes>(hi[0]), lanesFrom<Lanes>(lo[0])},
                {lanesFrom<Lanes>(hi[1]), lanesFrom<Lanes>(lo[1])}};
    }
    static void parts(const Value& v, Parts& hi, Parts& lo)
    {
        lanesTo(hi[0], v.re.hi);
        lanesTo(lo[0], v.re.lo);
        lanesTo(hi[1], v.im.hi);
        lanesTo(lo[1], v.im.lo);
    }
};

#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
struct InLanes {
    static constexpr size_t columns = 1;
    using Value = DoubleDouble<__m128d>;
    using Coefficient = ExactLanesCoefficient<__m128d>;
    using Parts = double[2][1];
    static Coefficient coefficient(double re, double im)
    {
        return {lanesOf2(exactCoefficient(re), exactCoefficient(re)),
                lanesOf2(exactCoefficient(-im), exactCoefficient(im))};
    }
    static ExactCoefficient<__m128d> lanesOf2(const ExactCoefficient<double>& a,
                                              const ExactCoefficient<double>& b)
    {
        return {_mm_set_pd(b.value, a.value), _mm_set_pd(b.high, a.high),
                _mm_set_pd(b.low, a.low)};
    }
    static Value value(const Parts& hi, const Parts& lo)
    {
        return {_mm_set_pd(hi[1][0], hi[0][0]), _mm_set_pd(lo[1][0], lo[0][0])};
    }
    static void parts(const Value& v, Parts& hi, Parts& lo)
    {
        double h[2], l[2];
        lanesTo(h, v.hi);
        lanesTo(l, v.lo);
        hi[0][0] = h[0], hi[1][0] = h[1], lo[0][0] = l[0], lo[1][0] = l[1];
    }
};
using OneColumn = InLanes;
#else
using OneColumn = Apart<double>;
#endif

// Kind::columns columns' samples: the data (low parts +0, imaginary parts +0 where im is null),
// the rounded result, or the buffer of pairs between runs.
template <class Kind>
struct DataIn {
    const double* re;
    const double* im;
    ptrdiff_t rowStride, columnStride;
    typename Kind::Value operator()(size_t i) const
    {
        typename Kind::Parts hi, lo = {};
        for (size_t q = 0; q < Kind::columns; ++q) {
            const ptrdiff_t at = ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride;
            hi[0][q] = re[at];
            hi[1][q] = im ? im[at] : 0.0;
        }
        return Kind::value(hi, lo);
    }
    DataIn from(size_t first) const
    {
        const ptrdiff_t at = ptrdiff_t(first) * rowStride;
        return {re + at, im ? im + at : nullptr, rowStride, columnStride};
    }
};
template <class Kind>
struct DataOut {
    double* re;
    double* im;
    ptrdiff_t rowStride, columnStride;
    void operator()(size_t i, const typename Kind::Value& v) const
    {
        typename Kind::Parts hi, lo;
        Kind::parts(v, hi, lo);
        for (size_t q = 0; q < Kind::columns; ++q) {
            const ptrdiff_t at = ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride;
            re[at] = roundedValue(DoubleDouble<double>{hi[0][q], lo[0][q]});
            im[at] = roundedValue(DoubleDouble<double>{hi[1][q], lo[1][q]});
        }
    }
    DataOut from(size_t first) const
    {
        const ptrdiff_t at = ptrdiff_t(first) * rowStride;
        return {re + at, im + at, rowStride, columnStride};
    }
};
template <class Kind>
struct PairsIn {
    const typename Kind::Value* p;
    typename Kind::Value operator()(size_t i) const { return p[i]; }
};
template <class Kind>
struct PairsOut {
    typename Kind::Value* p;
    void operator()(size_t i, const typename Kind::Value& v) const { p[i] = v; }
};

// Where Kind::columns columns' state is: column q's slice of the real parts at re[q], of the
// imaginary parts at im[q].
template <class Kind>
struct Slices {
    double* re[Kind::columns];
    double* im[Kind::columns];
};

// K sections (K <= runSections, in Layout) over n rows, from in to out; the slices point at the
// first section's state, (z1 hi, z1 lo, z2 hi, z2 lo) a section.
template <class Kind, class Layout, class In, class Out>
void exactRun(const double* sectionsRe, const double* sectionsIm, size_t K,
              const Slices<Kind>& state, In in, Out out, size_t n)
{
    if (n == 0)
        return;
    using Value = typename Kind::Value;
    typename Kind::Coefficient c[5 * runSections];
    for (size_t k = 0; k < K; ++k)
        for (size_t i = 0; i < 5; ++i)
            c[5 * k + i] = Kind::coefficient(Layout::coefficient(sectionsRe, k, i),
                                             Layout::coefficient(sectionsIm, k, i));
    Value z1[runSections], z2[runSections];
    for (size_t k = 0; k < K; ++k)
        for (size_t d = 0; d < 2; ++d) {
            typename Kind::Parts hi, lo;
            for (size_t q = 0; q < Kind::columns; ++q)
                for (size_t p = 0; p < 2; ++p) {
                    const double* z = (p ? state.im[q] : state.re[q]) + 4 * k + 2 * d;
                    const DoubleDouble<double> v = stateValue(z[0], z[1]);
                    hi[p][q] = v.hi;
                    lo[p][q] = v.lo;
                }
            (d ? z2 : z1)[k] = Kind::value(hi, lo);
        }
    for (size_t t = 0; t < n; ++t) {
        Value v = in(t);
        for (size_t k = 0; k < K; ++k)
            v = complexSectionStep(&c[5 * k], z1[k], z2[k], v);
        out(t, v);
    }
    for (size_t k = 0; k < K; ++k)
        for (size_t d = 0; d < 2; ++d) {
            typename Kind::Parts hi, lo;
            Kind::parts((d ? z2 : z1)[k], hi, lo);
            for (size_t q = 0; q < Kind::columns; ++q)
                for (size_t p = 0; p < 2; ++p) {
                    double* z = (p ? state.im[q] : state.re[q]) + 4 * k + 2 * d;
                    z[0] = hi[p][q];
                    z[1] = lo[p][q];
                }
        }
}

#if defined(TARQUEN_PATH_AVX)
// One column's K sections (2 <= K <= runSections) two to a 256-bit register, R = ceil(K / 2) of
// them: section 2m in the lower half of register m and 2m + 1 in the upper, each half a value's
// (re, im) as InLanes holds it. Skewed one sample apart, at step t section g works on sample
// t − g, its input the output its neighbour below made the step before; a half with no sample at
// a step (filling and draining) keeps its state. A half past the last section works on what the
// last one gives and is never read.
using Two = DoubleDouble<__m256d>;

inline ExactCoefficient<__m256d> halves(const ExactCoefficient<__m128d>& low,
                                        const ExactCoefficient<__m128d>& high)
{
    return {_mm256_set_m128d(high.value, low.value), _mm256_set_m128d(high.high, low.high),
            _mm256_set_m128d(high.low, low.low)};
}

template <class Layout, size_t R, class In, class Out>
void skewedRun(const double* sectionsRe, const double* sectionsIm, size_t K,
               const Slices<InLanes>& state, In in, Out out, size_t n)
{
    if (n == 0)
        return;
    ExactLanesCoefficient<__m256d> c[5 * R];
    Two z1[R], z2[R], o[R];
    for (size_t m = 0; m < R; ++m) {
        for (size_t i = 0; i < 5; ++i) {
            auto of = [&](size_t g) {
                return g < K ? InLanes::coefficient(Layout::coefficient(sectionsRe, g, i),
                                                    Layout::coefficient(sectionsIm, g, i))
                             : InLanes::coefficient(0.0, 0.0);
            };
            const ExactLanesCoefficient<__m128d> low = of(2 * m), high = of(2 * m + 1);
            c[5 * m + i] = {halves(low.real, high.real), halves(low.imaginary, high.imaginary)};
        }
        InLanes::Value v[2][2];
        for (size_t h = 0; h < 2; ++h)
            for (size_t d = 0; d < 2; ++d) {
                InLanes::Parts hi = {}, lo = {};
                const size_t g = 2 * m + h;
                for (size_t p = 0; g < K && p < 2; ++p) {
                    const double* z = (p ? state.im[0] : state.re[0]) + 4 * g + 2 * d;
                    const DoubleDouble<double> value = stateValue(z[0], z[1]);
                    hi[p][0] = value.hi;
                    lo[p][0] = value.lo;
                }
                v[h][d] = InLanes::value(hi, lo);
            }
        z1[m] = {_mm256_set_m128d(v[1][0].hi, v[0][0].hi),
                 _mm256_set_m128d(v[1][0].lo, v[0][0].lo)};
        z2[m] = {_mm256_set_m128d(v[1][1].hi, v[0][1].hi),
                 _mm256_set_m128d(v[1][1].lo, v[0][1].lo)};
        o[m] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
    }
    const size_t last = K - 1;
    auto step = [&](size_t t, auto masked) __attribute__((always_inline)) {
        const InLanes::Value x = t < n ? in(t) : InLanes::Value{_mm_setzero_pd(), _mm_setzero_pd()};
        Two v[R];
        for (size_t m = 0; m < R; ++m) {
            const __m128d belowHi = m == 0 ? x.hi : _mm256_extractf128_pd(o[m - 1].hi, 1);
            const __m128d belowLo = m == 0 ? x.lo : _mm256_extractf128_pd(o[m - 1].lo, 1);
            v[m] = {_mm256_set_m128d(_mm256_castpd256_pd128(o[m].hi), belowHi),
                    _mm256_set_m128d(_mm256_castpd256_pd128(o[m].lo), belowLo)};
        }
        for (size_t m = 0; m < R; ++m) {
            if constexpr (decltype(masked)::value) {
                // Section g has a sample at step t where g <= t < n + g.
                auto has = [&](size_t g) { return g <= t && t < n + g ? -1LL : 0LL; };
                const long long low = has(2 * m), high = has(2 * m + 1);
                const __m256d keep = _mm256_castsi256_pd(_mm256_set_epi64x(high, high, low, low));
                const Two old1 = z1[m], old2 = z2[m];
                o[m] = complexSectionStep(&c[5 * m], z1[m], z2[m], v[m]);
                z1[m] = {_mm256_blendv_pd(old1.hi, z1[m].hi, keep),
                         _mm256_blendv_pd(old1.lo, z1[m].lo, keep)};
                z2[m] = {_mm256_blendv_pd(old2.hi, z2[m].hi, keep),
                         _mm256_blendv_pd(old2.lo, z2[m].lo, keep)};
            } else {
                o[m] = complexSectionStep(&c[5 * m], z1[m], z2[m], v[m]);
            }
        }
        if (t >= last) {
            const Two& top = o[last / 2];
            out(t - last, last % 2 ? InLanes::Value{_mm256_extractf128_pd(top.hi, 1),
                                                    _mm256_extractf128_pd(top.lo, 1)}
                                   : InLanes::Value{_mm256_castpd256_pd128(top.hi),
                                                    _mm256_castpd256_pd128(top.lo)});
        }
    };
    const size_t steps = n + last;
    size_t t = 0;
    for (; t < last && t < steps; ++t)
        step(t, std::true_type{});
    for (; t < n; ++t)
        step(t, std::false_type{});
    for (; t < steps; ++t)
        step(t, std::true_type{});
    for (size_t m = 0; m < R; ++m)
        for (size_t h = 0; h < 2 && 2 * m + h < K; ++h)
            for (size_t d = 0; d < 2; ++d) {
                const Two& z = d ? z2[m] : z1[m];
                const InLanes::Value v =
                    h ? InLanes::Value{_mm256_extractf128_pd(z.hi, 1),
                                       _mm256_extractf128_pd(z.lo, 1)}
                      : InLanes::Value{_mm256_castpd256_pd128(z.hi),
                                       _mm256_castpd256_pd128(z.lo)};
                InLanes::Parts hi, lo;
                InLanes::parts(v, hi, lo);
                for (size_t p = 0; p < 2; ++p) {
                    double* at = (p ? state.im[0] : state.re[0]) + 4 * (2 * m + h) + 2 * d;
                    at[0] = hi[p][0];
                    at[1] = lo[p][0];
                }
            }
}

template <class Layout, class In, class Out>
void skewedRunOf(const double* sectionsRe, const double* sectionsIm, size_t K,
                 const Slices<InLanes>& state, In in, Out out, size_t n)
{
    static_assert(runSections == 8);
    withCount<4>((K + 1) / 2, [&](auto registers) {
        skewedRun<Layout, decltype(registers)::value>(sectionsRe, sectionsIm, K, state, in, out,
                                                      n);
    });
}
#endif

// Kind::columns columns through the whole cascade: one run straight from the data to the result,
// or blocks of rows through runs of runSections sections with the pairs between runs in a buffer.
template <class Kind, class Layout>
void exactColumns(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                  DataIn<Kind> in, DataOut<Kind> out, size_t rows, const Slices<Kind>& state)
{
    auto runOf = [&](size_t k, size_t K, auto from, auto to, size_t n) {
        Slices<Kind> at;
        for (size_t q = 0; q < Kind::columns; ++q) {
            at.re[q] = state.re[q] + 4 * k;
            at.im[q] = state.im[q] + 4 * k;
        }
#if defined(TARQUEN_PATH_AVX)
        if constexpr (std::is_same_v<Kind, InLanes>)
            if (K >= 2)
                return skewedRunOf<Layout>(sectionsRe + Layout::doubles * k,
                                           sectionsIm + Layout::doubles * k, K, at, from, to, n);
#endif
        exactRun<Kind, Layout>(sectionsRe + Layout::doubles * k, sectionsIm + Layout::doubles * k,
                               K, at, from, to, n);
    };
    if (sectionCount <= runSections) {
        runOf(0, sectionCount, in, out, rows);
        return;
    }
    typename Kind::Value buffer[blockRows];
    for (size_t first = 0; first < rows; first += blockRows) {
        const size_t n = rows - first < blockRows ? rows - first : blockRows;
        for (size_t k = 0; k < sectionCount; k += runSections) {
            const size_t K = sectionCount - k < runSections ? sectionCount - k : runSections;
            if (k == 0)
                runOf(k, K, in.from(first), PairsOut<Kind>{buffer}, n);
            else if (k + K == sectionCount)
                runOf(k, K, PairsIn<Kind>{buffer}, out.from(first), n);
            else
                runOf(k, K, PairsIn<Kind>{buffer}, PairsOut<Kind>{buffer}, n);
        }
    }
}

template <class Kind, class Layout>
void exactColumnsFrom(size_t j, const double* sectionsRe, const double* sectionsIm,
                      size_t sectionCount, const double* xRe, const double* xIm, double* yRe,
                      double* yIm, size_t rows, ptrdiff_t rowStride, ptrdiff_t columnStride,
                      double* state, size_t columns)
{
    const size_t width = ExactForm::stateWidth * sectionCount;
    const size_t half = width * columns;
    Slices<Kind> slices;
    for (size_t q = 0; q < Kind::columns; ++q) {
        slices.re[q] = state + width * (j + q);
        slices.im[q] = state + half + width * (j + q);
    }
    const ptrdiff_t at = ptrdiff_t(j) * columnStride;
    exactColumns<Kind, Layout>(sectionsRe, sectionsIm, sectionCount,
                       {xRe + at, xIm ? xIm + at : nullptr, rowStride, columnStride},
                       {yRe + at, yIm + at, rowStride, columnStride}, rows, slices);
}

// The whole cascade, its sections in Layout, over every column.
template <class Layout>
void exactComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                  const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                  size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    size_t j = 0;
    if (W > 1)
        for (; j + W <= columns; j += W)
            exactColumnsFrom<Apart<Wide>, Layout>(j, sectionsRe, sectionsIm, sectionCount, xRe, xIm,
                                          yRe, yIm, rows, rowStride, columnStride, state,
                                          columns);
    for (; j < columns; ++j)
        exactColumnsFrom<OneColumn, Layout>(j, sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe,
                                    yIm, rows, rowStride, columnStride, state, columns);
}

} // namespace

template <>
TARQUEN_FILTER_COMPLEX(filterComplex<ExactForm>)
{
    exactComplex<FormSections>(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows,
                               columns, rowStride, columnStride, state);
}

// The same kernel reading scipy's rows themselves: one call on any length of cascade.
template <>
TARQUEN_FILTER_COMPLEX(filterComplexRows<ExactForm>)
{
    exactComplex<ScipyRowsOf<ExactForm>>(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe,
                                         yIm, rows, columns, rowStride, columnStride, state);
}

} // namespace TARQUEN_ISA
