// The exact form's real cascade on one instruction-set path. Every section·sample is one
// sectionStep of exactStep.h (transposed direct form II in double-double arithmetic), lane for
// lane, in the same order of operations whatever the arrangement, so every arrangement gives the
// same bits:
// - whole registers of columns side by side (four to a 256-bit register on the AVX path, two to a
//   128-bit one on SSE2), section k working on row t − k at step t;
// - the columns left over one at a time, with the sections in the lanes instead: lane q of register
//   m of R holds section m + R·q, skewed one sample apart (at step t section g works on sample
//   t − g), so every lane's input is the output section g − 1 made the step before: the same lane
//   of register m − 1, or for register 0 the top register's lane below, one shuffle away. Lanes
//   with no sample at a step (filling and draining) keep their delay values;
// - two or three columns left over in one register the same way, each in its own G lanes, where
//   that is faster than each alone (skewedRun and the choice in exactReal).
// Up to runSections sections go in one run (4·G where columns share one); a longer cascade goes a
// block of rows at a time, each run passing its pairs, unrounded, to the next through a buffer.
// Only the last run rounds. The state left behind has every lower part finite (0 beside an
// infinite or NaN higher part).
#include "../dispatch/filter.h"
#include "../dispatch/kernelPaths.h"

#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
#include <emmintrin.h>
#endif
#if defined(TARQUEN_PATH_AVX)
#include <immintrin.h>
#endif

#include "../step/exactStep.h"
#include "sectionLayouts.h"
#include "../paths/isa.h"
#include "unrolled.h"


// Registers are template arguments here; their alignment attribute is not part of the type.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace TARQUEN_ISA {
namespace {

#if defined(TARQUEN_PATH_AVX)
using Wide = __m256d;
constexpr size_t W = 4;
inline Wide broadcast(double v) { return _mm256_set1_pd(v); }
inline Wide zeroLanes() { return _mm256_setzero_pd(); }
inline Wide loadLanes(const double* p) { return _mm256_load_pd(p); }
inline void storeLanes(double* p, Wide v) { _mm256_store_pd(p, v); }
// Lane q of the result is lane q − 1 of p; lane 0 is the top lane of below.
inline Wide shiftedIn(Wide below, Wide p)
{
    return _mm256_shuffle_pd(_mm256_permute2f128_pd(p, below, 0x03), p, 0b0101);
}
inline Wide choose(Wide mask, Wide yes, Wide no) { return _mm256_blendv_pd(no, yes, mask); }
inline Wide lanesAtMost(Wide a, double b) { return _mm256_cmp_pd(a, broadcast(b), _CMP_LE_OQ); }
inline Wide lanesAbove(Wide a, double b) { return _mm256_cmp_pd(a, broadcast(b), _CMP_GT_OQ); }
inline Wide bothOf(Wide a, Wide b) { return _mm256_and_pd(a, b); }
#elif defined(TARQUEN_PATH_SSE2)
using Wide = __m128d;
constexpr size_t W = 2;
inline Wide broadcast(double v) { return _mm_set1_pd(v); }
inline Wide zeroLanes() { return _mm_setzero_pd(); }
inline Wide loadLanes(const double* p) { return _mm_load_pd(p); }
inline void storeLanes(double* p, Wide v) { _mm_store_pd(p, v); }
inline Wide shiftedIn(Wide below, Wide p) { return _mm_shuffle_pd(below, p, 0b01); }
inline Wide choose(Wide mask, Wide yes, Wide no)
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
inline Wide lanesAtMost(Wide a, double b) { return _mm_cmple_pd(a, broadcast(b)); }
inline Wide lanesAbove(Wide a, double b) { return _mm_cmpgt_pd(a, broadcast(b)); }
inline Wide bothOf(Wide a, Wide b) { return _mm_and_pd(a, b); }
#else
// Any other machine: one lane, a double; the same steps in the same order.
using Wide = double;
constexpr size_t W = 1;
inline Wide broadcast(double v) { return v; }
inline Wide zeroLanes() { return 0.0; }
inline Wide loadLanes(const double* p) { return *p; }
inline void storeLanes(double* p, Wide v) { *p = v; }
inline Wide shiftedIn(Wide below, Wide) { return below; }
inline Wide choose(bool mask, Wide yes, Wide no) { return mask ? yes : no; }
inline bool lanesAtMost(Wide a, double b) { return a <= b; }
inline bool lanesAbove(Wide a, double b) { return a > b; }
inline bool bothOf(bool a, bool b) { return a && b; }
#endif

using ValuePair = DoubleDouble<double>;
using Lanes = DoubleDouble<Wide>;
using Coefficient = ExactCoefficient<Wide>;

constexpr size_t runSections = 4 * W;
constexpr size_t blockRows = 512;
// Where two or three columns are left over, the register's lanes they fill. On the shortest
// cascades, where one column's chain of sections bounds the run, columns share one a lane each:
// three on AVX, two on SSE2 (where at 3 or more sections whole registers of columns are as fast).
// Otherwise on AVX two share one, two lanes each, except where a column alone fills its registers
// in one run (a whole number of them past two), which saves the pair's second run and its buffer.
constexpr size_t narrowLaneSections = W == 4 ? 3 : 2;
[[maybe_unused]] constexpr bool pairFaster(size_t K)
{
    return !(K % W == 0 && K > 2 * W && K <= runSections);
}

// One row of P columns' values, as a run reads and writes them.
template <size_t P>
struct Row {
    ValuePair v[P];
};

// Where a run of P columns reads its input and writes its output: the data (a sample's low part
// +0; the result rounded once, only the `used` columns stored, the rest read as 0), or the buffer
// of rows of pairs between runs.
template <size_t P>
struct ColumnsIn {
    const double* p;
    ptrdiff_t rowStride, columnStride;
    size_t used;
    Row<P> operator()(size_t i) const
    {
        Row<P> r;
        for (size_t q = 0; q < P; ++q)
            r.v[q] = {q < used ? p[ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride] : 0.0,
                      0.0};
        return r;
    }
    ColumnsIn from(size_t first) const
    {
        return {p + ptrdiff_t(first) * rowStride, rowStride, columnStride, used};
    }
};
template <size_t P>
struct ColumnsOut {
    double* p;
    ptrdiff_t rowStride, columnStride;
    size_t used;
    void operator()(size_t i, const Row<P>& r) const
    {
        for (size_t q = 0; q < P && q < used; ++q)
            p[ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride] = roundedFinite(r.v[q]);
    }
    ColumnsOut from(size_t first) const
    {
        return {p + ptrdiff_t(first) * rowStride, rowStride, columnStride, used};
    }
};
template <class T>
struct BufferIn {
    const T* p;
    T operator()(size_t i) const { return p[i]; }
};
template <class T>
struct BufferOut {
    T* p;
    void operator()(size_t i, const T& v) const { p[i] = v; }
};

// The same for W columns side by side, lane q holding column q.
struct LanesDataIn {
    const double* p;
    ptrdiff_t rowStride, columnStride;
    Lanes operator()(size_t i) const
    {
        alignas(32) double v[W];
        for (size_t q = 0; q < W; ++q)
            v[q] = p[ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride];
        return {loadLanes(v), zeroLanes()};
    }
};
struct LanesDataOut {
    double* p;
    ptrdiff_t rowStride, columnStride;
    void operator()(size_t i, Lanes v) const
    {
        alignas(32) double r[W];
        storeLanes(r, roundedFinite(v));
        for (size_t q = 0; q < W; ++q)
            p[ptrdiff_t(i) * rowStride + ptrdiff_t(q) * columnStride] = r[q];
    }
};

// The five coefficients of sections 0 .. K − 1 (in Layout) split, for runs that give each column
// G lanes: lane p·G + i of register m holds section m + registers·i (so with G = 1, every lane of
// register m section m).
template <class Layout, size_t G>
void splitCoefficients(const double* sections, size_t K, Coefficient* c)
{
    const size_t registers = (K + G - 1) / G;
    for (size_t m = 0; m < registers; ++m)
        for (size_t i = 0; i < 5; ++i) {
            alignas(32) double value[W], high[W], low[W];
            for (size_t q = 0; q < W; ++q) {
                const size_t g = m + registers * (q % G);
                const ExactCoefficient<double> s =
                    exactCoefficient(g < K ? Layout::coefficient(sections, g, i) : 0.0);
                value[q] = s.value;
                high[q] = s.high;
                low[q] = s.low;
            }
            c[5 * m + i] = {loadLanes(value), loadLanes(high), loadLanes(low)};
        }
}

// A register whose G lanes p·G .. p·G + G − 1 all hold v[p], for the P = W / G values v.
template <size_t G>
__attribute__((always_inline)) inline Wide spread(const double* v)
{
    static_assert(G >= 1 && W % G == 0);
    if constexpr (G == W) {
        return broadcast(v[0]);
    } else {
#if defined(TARQUEN_PATH_AVX)
        if constexpr (G == 2)
            return _mm256_set_pd(v[1], v[1], v[0], v[0]);
        else
            return _mm256_set_pd(v[3], v[2], v[1], v[0]);
#elif defined(TARQUEN_PATH_SSE2)
        return _mm_set_pd(v[1], v[0]);
#else
        return v[0];
#endif
    }
}

// The input of register 0 where each column has G lanes: a column's first lane takes the column's
// sample from x, each other lane i the output lane i − 1 of the top register made.
template <size_t G>
__attribute__((always_inline)) inline Wide fedFrom(Wide x, Wide top)
{
    if constexpr (G == 1) {
        (void)top;
        return x;
    } else if constexpr (G == W) {
        return shiftedIn(x, top);
    } else {
#if defined(TARQUEN_PATH_AVX)
        static_assert(G == 2);
        return _mm256_shuffle_pd(x, top, 0b0000);
#else
        static_assert(G == 1 || G == W);
        return x;
#endif
    }
}

// `used` columns (at most P = W / G) of K sections (K <= 4·G) over n rows, in R = ceil(K / G)
// registers, each column in G lanes: lane p·G + i of register m holds column p's section
// m + R·i. Skewed one sample apart, every section at step t works on sample t − g, taking what
// section g − 1 made at step t − 1: the same lane of register m − 1, or for register 0 the top
// register's lane below, within the column's lanes; a column's first lane takes its sample. Lanes
// with no sample at a step (filling and draining) keep their delay values; the lanes of columns
// past `used` and of sections past K hold zeros or what they make of them, and are never stored.
// state[p] is column p's slice.
template <class Layout, size_t G, size_t R, class In, class Out>
void skewedRun(const double* sections, size_t K, double* const* state, size_t used, In in,
               Out out, size_t n)
{
    constexpr size_t P = W / G;
    if (n == 0)
        return;
    Coefficient c[5 * R];
    splitCoefficients<Layout, G>(sections, K, c);
    Lanes s1[R], s2[R], o[R];
    Wide section[R];
    for (size_t m = 0; m < R; ++m) {
        alignas(32) double v[4][W], g[W];
        for (size_t q = 0; q < W; ++q) {
            const size_t p = q / G, k = m + R * (q % G);
            for (size_t e = 0; e < 4; ++e)
                v[e][q] = k < K && p < used ? state[p][4 * k + e] : 0.0;
            g[q] = double(k);
        }
        s1[m] = {loadLanes(v[0]), loadLanes(v[1])};
        s2[m] = {loadLanes(v[2]), loadLanes(v[3])};
        o[m] = {zeroLanes(), zeroLanes()};
        section[m] = loadLanes(g);
    }
    const size_t last = K - 1;
    auto step = [&](size_t t, bool masked) __attribute__((always_inline)) {
        double xHi[P], xLo[P];
        {
            const Row<P> x = t < n ? in(t) : Row<P>{};
            for (size_t p = 0; p < P; ++p) {
                xHi[p] = x.v[p].hi;
                xLo[p] = x.v[p].lo;
            }
        }
        // Register 0's input, the samples beside the top register's outputs of step t − 1 moved
        // up a lane, taken first; then from the top register down, so that each still sees the
        // outputs of step t − 1 of the register below it, lane for lane.
        const Lanes first{fedFrom<G>(spread<G>(xHi), o[R - 1].hi),
                          fedFrom<G>(spread<G>(xLo), o[R - 1].lo)};
        unrolled<R>([&](auto top) __attribute__((always_inline)) {
            constexpr size_t m = R - 1 - decltype(top)::value;
            const Lanes v = m == 0 ? first : o[m - 1];
            if (masked) {
                // Section g has a sample at step t where t − n < g <= t.
                const auto has = bothOf(lanesAtMost(section[m], double(t)),
                                        lanesAbove(section[m], double(t) - double(n)));
                const Lanes old1 = s1[m], old2 = s2[m];
                o[m] = sectionStep(&c[5 * m], s1[m], s2[m], v);
                s1[m] = {choose(has, s1[m].hi, old1.hi), choose(has, s1[m].lo, old1.lo)};
                s2[m] = {choose(has, s2[m].hi, old2.hi), choose(has, s2[m].lo, old2.lo)};
            } else {
                o[m] = sectionStep(&c[5 * m], s1[m], s2[m], v);
            }
        });
        if (t >= last) {
            alignas(32) double hi[W], lo[W];
            storeLanes(hi, o[last % R].hi);
            storeLanes(lo, o[last % R].lo);
            Row<P> y;
            for (size_t p = 0; p < P; ++p)
                y.v[p] = {hi[p * G + last / R], lo[p * G + last / R]};
            out(t - last, y);
        }
    };
    const size_t steps = n + last;
    const size_t steadyEnd = n;
    size_t t = 0;
    for (; t < last && t < steps; ++t)
        step(t, true);
    for (; t < steadyEnd; ++t)
        step(t, false);
    for (; t < steps; ++t)
        step(t, true);
    for (size_t m = 0; m < R; ++m) {
        alignas(32) double v[4][W];
        storeLanes(v[0], s1[m].hi);
        storeLanes(v[1], finiteLow(s1[m].lo));
        storeLanes(v[2], s2[m].hi);
        storeLanes(v[3], finiteLow(s2[m].lo));
        for (size_t q = 0; q < W; ++q) {
            const size_t p = q / G, k = m + R * (q % G);
            if (k < K && p < used)
                for (size_t e = 0; e < 4; ++e)
                    state[p][4 * k + e] = v[e][q];
        }
    }
}

template <class Layout, size_t G, class In, class Out>
void skewedRunOf(const double* sections, size_t K, double* const* state, size_t used, In in,
                 Out out, size_t n)
{
    withCount<4>((K + G - 1) / G, [&](auto registers) {
        skewedRun<Layout, G, decltype(registers)::value>(sections, K, state, used, in, out, n);
    });
}

// W columns' K sections (K <= runSections) over n rows; state[q] is column q's slice.
template <class Layout, class In, class Out>
void laneRun(const double* sections, size_t K, double* const* state, In in, Out out, size_t n)
{
    Coefficient c[5 * runSections];
    splitCoefficients<Layout, 1>(sections, K, c);
    Lanes s1[runSections], s2[runSections];
    for (size_t k = 0; k < K; ++k) {
        alignas(32) double v[4][W];
        for (size_t q = 0; q < W; ++q)
            for (size_t e = 0; e < 4; ++e)
                v[e][q] = state[q][4 * k + e];
        s1[k] = {loadLanes(v[0]), loadLanes(v[1])};
        s2[k] = {loadLanes(v[2]), loadLanes(v[3])};
    }
    // Skewed too: at step t section k works on row t − k, taking what section k − 1 gave at step
    // t − 1, so that the sections of a step are independent of each other.
    Lanes o[runSections];
    for (size_t t = 0; t + 1 < n + K; ++t) {
        const size_t top = t < K - 1 ? t : K - 1, bottom = t >= n ? t - n + 1 : 0;
        for (size_t k = top + 1; k-- > bottom;)
            o[k] = sectionStep(&c[5 * k], s1[k], s2[k], k == 0 ? in(t) : o[k - 1]);
        if (t >= K - 1)
            out(t - (K - 1), o[K - 1]);
    }
    for (size_t k = 0; k < K; ++k) {
        alignas(32) double v[4][W];
        storeLanes(v[0], s1[k].hi);
        storeLanes(v[1], finiteLow(s1[k].lo));
        storeLanes(v[2], s2[k].hi);
        storeLanes(v[3], finiteLow(s2[k].lo));
        for (size_t q = 0; q < W; ++q)
            for (size_t e = 0; e < 4; ++e)
                state[q][4 * k + e] = v[e][q];
    }
}

// A cascade of any length over n rows: one run straight from the data to the result, or blocks of
// rows through runs of at most `most` sections with the pairs between runs in a buffer.
template <class Buffer, class DataInT, class DataOutT, class Run>
void runsOver(size_t most, size_t sectionCount, size_t n, DataInT in, DataOutT out, Run run)
{
    if (sectionCount <= most) {
        run(size_t(0), sectionCount, in, out, n);
        return;
    }
    Buffer buffer[blockRows];
    for (size_t first = 0; first < n; first += blockRows) {
        const size_t rows = n - first < blockRows ? n - first : blockRows;
        for (size_t k = 0; k < sectionCount; k += most) {
            const size_t K = sectionCount - k < most ? sectionCount - k : most;
            const bool isFirst = k == 0, isLast = k + K == sectionCount;
            if (isFirst)
                run(k, K, in.from(first), BufferOut<Buffer>{buffer}, rows);
            else if (isLast)
                run(k, K, BufferIn<Buffer>{buffer}, out.from(first), rows);
            else
                run(k, K, BufferIn<Buffer>{buffer}, BufferOut<Buffer>{buffer}, rows);
        }
    }
}

// `used` columns (at most W / G) from x, y and state on, each in G lanes of one skewed run.
template <class Layout, size_t G>
void skewedColumns(const double* sections, size_t sectionCount, const double* x, double* y,
                   size_t rows, size_t used, ptrdiff_t rowStride, ptrdiff_t columnStride,
                   double* state)
{
    constexpr size_t P = W / G;
    const size_t width = ExactForm::stateWidth * sectionCount;
    double* slices[P];
    for (size_t p = 0; p < P; ++p)
        slices[p] = state + width * (p < used ? p : 0);
    runsOver<Row<P>>(4 * G, sectionCount, rows, ColumnsIn<P>{x, rowStride, columnStride, used},
                     ColumnsOut<P>{y, rowStride, columnStride, used},
                     [&](size_t k, size_t K, auto in, auto out, size_t n) {
                         double* from[P];
                         for (size_t p = 0; p < P; ++p)
                             from[p] = slices[p] + 4 * k;
                         skewedRunOf<Layout, G>(sections + Layout::doubles * k, K, from, used,
                                                in, out, n);
                     });
}

// The whole cascade, its sections in Layout, over every column: whole registers of columns in
// lanes, then the two or three left over sharing a register where the cascade is short enough
// that one column's chain of sections, not the arithmetic, would bound it, then the rest alone.
template <class Layout>
void exactReal(const double* sections, size_t sectionCount, const double* x, double* y,
               size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
               double* state)
{
    const size_t width = ExactForm::stateWidth * sectionCount;
    size_t j = 0;
    // Two or three columns of a short cascade on a path of two lanes: the first two fill a
    // register as the leftovers below do, their sections' delay values in registers.
    if constexpr (W == 2)
        if (columns >= 2 && columns <= 3 && sectionCount <= narrowLaneSections) {
            skewedColumns<Layout, 1>(sections, sectionCount, x, y, rows, 2, rowStride,
                                     columnStride, state);
            j = 2;
        }
    for (; j + W <= columns; j += W) {
        double* slices[W];
        for (size_t q = 0; q < W; ++q)
            slices[q] = state + width * (j + q);
        const ptrdiff_t at = ptrdiff_t(j) * columnStride;
        struct In : LanesDataIn {
            In from(size_t first) const { return {{p + ptrdiff_t(first) * rowStride, rowStride, columnStride}}; }
        };
        struct Out : LanesDataOut {
            Out from(size_t first) const { return {{p + ptrdiff_t(first) * rowStride, rowStride, columnStride}}; }
        };
        runsOver<Lanes>(runSections, sectionCount, rows, In{{x + at, rowStride, columnStride}},
                        Out{{y + at, rowStride, columnStride}},
                        [&](size_t k, size_t K, auto in, auto out, size_t n) {
                            double* from[W];
                            for (size_t q = 0; q < W; ++q)
                                from[q] = slices[q] + 4 * k;
                            laneRun<Layout>(sections + Layout::doubles * k, K, from, in, out, n);
                        });
    }
    // A plain struct, not a tuple: unoptimised, std::tuple's helpers would be global symbols of
    // the static C library, beside its entry points.
    struct ColumnsAt {
        const double* x;
        double* y;
        double* state;
    };
    auto columnsFrom = [&](size_t first) {
        return ColumnsAt{x + ptrdiff_t(first) * columnStride, y + ptrdiff_t(first) * columnStride,
                         state + width * first};
    };
    if constexpr (W == 4) {
        const size_t left = columns - j;
        if (left == 3 && sectionCount <= narrowLaneSections) {
            const auto [from, to, slice] = columnsFrom(j);
            skewedColumns<Layout, 1>(sections, sectionCount, from, to, rows, left, rowStride,
                                     columnStride, slice);
            j = columns;
        } else if (left >= 2 && pairFaster(sectionCount)) {
            const auto [from, to, slice] = columnsFrom(j);
            skewedColumns<Layout, 2>(sections, sectionCount, from, to, rows, 2, rowStride,
                                     columnStride, slice);
            j += 2;
        }
    }
    for (; j < columns; ++j) {
        const auto [from, to, slice] = columnsFrom(j);
        skewedColumns<Layout, W>(sections, sectionCount, from, to, rows, 1, rowStride,
                                 columnStride, slice);
    }
}

// Complex data through real sections: two real planes apart, each with its half of the state.
template <class Layout>
void exactSplit(const double* sections, size_t sectionCount, const double* xRe, const double* xIm,
                double* yRe, double* yIm, size_t rows, size_t columns, ptrdiff_t rowStride,
                ptrdiff_t columnStride, double* state)
{
    exactReal<Layout>(sections, sectionCount, xRe, yRe, rows, columns, rowStride, columnStride,
                      state);
    exactReal<Layout>(sections, sectionCount, xIm, yIm, rows, columns, rowStride, columnStride,
                      state + ExactForm::stateWidth * sectionCount * columns);
}

} // namespace

template <>
TARQUEN_FILTER_REAL(filterReal<ExactForm>)
{
    exactReal<FormSections>(sections, sectionCount, x, y, rows, columns, rowStride, columnStride,
                            state);
}

template <>
TARQUEN_FILTER_SPLIT(filterSplit<ExactForm>)
{
    exactSplit<FormSections>(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns,
                             rowStride, columnStride, state);
}

// The same kernels reading scipy's rows themselves: one call on any length of cascade.
template <>
TARQUEN_FILTER_REAL(filterRealRows<ExactForm>)
{
    exactReal<ScipyRowsOf<ExactForm>>(sections, sectionCount, x, y, rows, columns, rowStride,
                                      columnStride, state);
}

template <>
TARQUEN_FILTER_SPLIT(filterSplitRows<ExactForm>)
{
    exactSplit<ScipyRowsOf<ExactForm>>(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns,
                                       rowStride, columnStride, state);
}

} // namespace TARQUEN_ISA
