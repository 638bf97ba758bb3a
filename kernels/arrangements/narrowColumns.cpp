// Two or three columns in narrow lanes (narrowLanes.h), real data one sequence a column, split
// data two.
#include "narrowColumns.h"

#include "cascadeColumn.h"
#include "../dispatch/kernelPaths.h"
#include "narrowLanes.h"
#include "pairedSectionLanes.h"
#include "unrolled.h"

namespace TARQUEN_ISA {

namespace {

constexpr size_t narrowBlockBytes = 16384;

// A cascade longer than one pass, through cascadeColumn's passes over blocks of rows, apart from
// narrowCascade so that a call of one pass keeps the buffer off its stack.
template <class Form, size_t F, size_t maxPass>
__attribute__((noinline)) void narrowBlocks(const Lanes* c,
                                            NarrowValue<narrowRegisters(F)>* state,
                                            size_t sectionCount, const NarrowIn<F>& in,
                                            const NarrowOut<F>& out, size_t rows)
{
    constexpr size_t R = narrowRegisters(F);
    using Value = NarrowValue<R>;
    constexpr size_t blockRows = narrowBlockBytes / sizeof(Value);
    Value buffer[blockRows];
    cascadeColumn<Form, NarrowPasses, maxPass, Value>(NarrowSections<Value>{c},
                                                      NarrowState<Value>{state}, in, out, rows,
                                                      sectionCount, NarrowBuffer<R>{buffer},
                                                      blockRows);
}

#if TARQUEN_WIDE_LANES
// Two columns of K sections, 2 <= K <= narrowUpTo, K − 1 <= rows, two sections to a register
// (pairedSectionLanes.h): lane 2h + q of register m is column q's section 2m + h, the lanes past
// the cascade zero.
template <class Form>
void pairedCascade(const double* sections, size_t K, const NarrowIn<2>& in,
                   const NarrowOut<2>& out, size_t rows, double* const (&state)[2])
{
    constexpr size_t maxRegisters = narrowUpTo / 2;
    const size_t M = (K + 1) / 2;
    Lanes c[5 * maxRegisters], s[2 * maxRegisters];
    for (size_t m = 0; m < M; ++m) {
        for (size_t i = 0; i < 5; ++i) {
            const double low = 2 * m < K ? sections[5 * (2 * m) + i] : 0.0;
            const double high = 2 * m + 1 < K ? sections[5 * (2 * m + 1) + i] : 0.0;
            c[5 * m + i] = _mm256_set_pd(high, high, low, low);
        }
        for (size_t e = 0; e < 2; ++e) {
            double v[2][2];
            for (size_t h = 0; h < 2; ++h)
                for (size_t q = 0; q < 2; ++q)
                    v[h][q] = 2 * m + h < K ? state[q][2 * (2 * m + h) + e] : 0.0;
            s[2 * m + e] = _mm256_set_pd(v[1][1], v[1][0], v[0][1], v[0][0]);
        }
    }
    withCount<narrowUpTo>(K, [&](auto sectionCount) {
        pairedPass<Form, decltype(sectionCount)::value>(c, s, in, out, rows);
    });
    for (size_t m = 0; m < M; ++m)
        for (size_t e = 0; e < 2; ++e) {
            alignas(32) double v[4];
            _mm256_store_pd(v, s[2 * m + e]);
            for (size_t h = 0; h < 2; ++h)
                if (2 * m + h < K)
                    for (size_t q = 0; q < 2; ++q)
                        state[q][2 * (2 * m + h) + e] = v[2 * h + q];
        }
}
#endif

// F sequences of the rows, sequence f's samples from x[f] to y[f] and its delay values at
// state[f], through the whole cascade.
template <class Form, size_t F>
void narrowCascade(const double* sections, size_t sectionCount, const NarrowIn<F>& in,
                   const NarrowOut<F>& out, size_t rows, double* const (&state)[F])
{
    constexpr size_t R = narrowRegisters(F);
    // With two registers a value, passes of four sections would not keep their delay values in
    // the sixteen registers.
    constexpr size_t maxPass = R == 1 ? 4 : 2;
    using Value = NarrowValue<R>;
    Lanes c[5 * narrowUpTo];
    // Only the cascade's 2·sectionCount delay values are read, so the rest are left as they are
    // (zeroing them all would cost a call of a few rows more than its rows).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    Value s[2 * narrowUpTo];
    for (size_t i = 0; i < 5 * sectionCount; ++i)
        c[i] = ColumnLanes::broadcast(sections[i]);
    NarrowIn<F> delays{{}, 1};
    NarrowOut<F> delaysOut{{}, 1};
    for (size_t f = 0; f < F; ++f) {
        delays.p[f] = state[f];
        delaysOut.p[f] = state[f];
    }
    for (size_t i = 0; i < 2 * sectionCount; ++i)
        s[i] = loadRow(delays, i);
    if (sectionCount <= maxPass)
        groupOf<Form, NarrowPasses, maxPass, Value>(sectionCount, NarrowSections<Value>{c},
                                                    NarrowState<Value>{s}, in, out, rows);
    else
        narrowBlocks<Form, F, maxPass>(c, s, sectionCount, in, out, rows);
    for (size_t i = 0; i < 2 * sectionCount; ++i)
        storeRow(delaysOut, i, s[i]);
#pragma GCC diagnostic pop
}

// The planes' columns as sequences: plane h's column q is sequence U·h + q.
template <class Form, size_t U, size_t planes>
void narrowPlanes(const double* sections, size_t sectionCount, const double* const (&x)[planes],
                  double* const (&y)[planes], double* const (&state)[planes], size_t rows,
                  ptrdiff_t rowStride, ptrdiff_t columnStride)
{
    constexpr size_t F = U * planes;
    NarrowIn<F> in{{}, rowStride};
    NarrowOut<F> out{{}, rowStride};
    double* slices[F];
    for (size_t h = 0; h < planes; ++h)
        for (size_t q = 0; q < U; ++q) {
            in.p[U * h + q] = x[h] + ptrdiff_t(q) * columnStride;
            out.p[U * h + q] = y[h] + ptrdiff_t(q) * columnStride;
            slices[U * h + q] = state[h] + 2 * sectionCount * q;
        }
#if TARQUEN_WIDE_LANES
    // Two real columns through two sections or more: two sections to a register, no lane idle.
    if constexpr (F == 2 && pairedSections<Form>)
        if (sectionCount >= 2 && sectionCount - 1 <= rows) {
            pairedCascade<Form>(sections, sectionCount, in, out, rows, slices);
            return;
        }
#endif
    narrowCascade<Form, F>(sections, sectionCount, in, out, rows, slices);
}

} // namespace

template <class Form>
void narrowCascadeReal(const double* sections, size_t sectionCount, const double* x, double* y,
                       size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                       double* state)
{
    if (rows == 0)
        return;
    const double* xs[1] = {x};
    double* ys[1] = {y};
    double* states[1] = {state};
    if (columns == 2)
        narrowPlanes<Form, 2>(sections, sectionCount, xs, ys, states, rows, rowStride,
                              columnStride);
    else if (columns == 3)
        narrowPlanes<Form, 3>(sections, sectionCount, xs, ys, states, rows, rowStride,
                              columnStride);
}

template <class Form>
void narrowCascadeSplit(const double* sections, size_t sectionCount, const double* xRe,
                        const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                        ptrdiff_t rowStride, ptrdiff_t columnStride, double* stateRe,
                        double* stateIm)
{
    if (rows == 0)
        return;
    const double* xs[2] = {xRe, xIm};
    double* ys[2] = {yRe, yIm};
    double* states[2] = {stateRe, stateIm};
    if (columns == 2)
        narrowPlanes<Form, 2>(sections, sectionCount, xs, ys, states, rows, rowStride,
                              columnStride);
    else if (columns == 3)
        narrowPlanes<Form, 3>(sections, sectionCount, xs, ys, states, rows, rowStride,
                              columnStride);
}

template void narrowCascadeReal<TARQUEN_FORM>(const double*, size_t, const double*, double*,
                                              size_t, size_t, ptrdiff_t, ptrdiff_t, double*);
template void narrowCascadeSplit<TARQUEN_FORM>(const double*, size_t, const double*,
                                               const double*, double*, double*, size_t, size_t,
                                               ptrdiff_t, ptrdiff_t, double*, double*);

} // namespace TARQUEN_ISA
