// Two columns and two sections to a register of four lanes (AVX): register m holds sections 2m
// (low half) and 2m + 1 (high half) of both columns, column 0 in the even lane and column 1 in
// the odd lane of each half, so that no lane is idle where two columns in one register would
// leave two. Software-pipelined one row apart, as narrowPass is: at step t section k works on row
// t − k, so every register's input is one shuffle of the outputs of the step before (the high half
// of the register below, then the low half of its own); the first register's low half takes the
// new row. Each lane is rounded exactly as a lone double would be.
#ifndef TARQUEN_KERNELS_PAIREDSECTIONLANES_H
#define TARQUEN_KERNELS_PAIREDSECTIONLANES_H

#include <cstddef>

#include "../paths/isa.h"
#include "narrowLanes.h"

#if TARQUEN_WIDE_LANES

namespace TARQUEN_ISA {

// Register m at step t from sections lo .. hi only (both halves, or the one that has a row): the
// other half keeps its delay values.
template <class Form, size_t m, size_t M, class Source>
__attribute__((always_inline)) inline void pairedSection(const Lanes* c, Lanes (&s1)[M],
                                                         Lanes (&s2)[M], Lanes (&o)[M],
                                                         const Source& in, size_t t,
                                                         bool lowHasRow, bool highHasRow)
{
    Lanes v;
    if constexpr (m == 0) {
        // A row only where section 0 has one: draining, row t is past the data.
        const Pair x =
            lowHasRow ? _mm256_castpd256_pd128(loadRow(in, t).v[0]) : _mm_setzero_pd();
        v = _mm256_permute2f128_pd(_mm256_castpd128_pd256(x), o[0], 0x20);
    } else {
        v = _mm256_permute2f128_pd(o[m - 1], o[m], 0x21);
    }
    const Lanes old1 = s1[m], old2 = s2[m];
    o[m] = sectionStep(Form{}, c + 5 * m, s1[m], s2[m], v);
    if (!lowHasRow) {
        s1[m] = _mm256_blend_pd(s1[m], old1, 0b0011);
        s2[m] = _mm256_blend_pd(s2[m], old2, 0b0011);
    }
    if (!highHasRow) {
        s1[m] = _mm256_blend_pd(s1[m], old1, 0b1100);
        s2[m] = _mm256_blend_pd(s2[m], old2, 0b1100);
    }
}

// Step t: the registers from the top down, each register's halves with or without a row as
// hasRow(k) says of section k (always true in the steady state, where it is a constant); then
// the last section's output, row t − (K − 1), where it has one.
template <class Form, size_t K, size_t M, class Source, class Sink, class HasRow>
__attribute__((always_inline)) inline void pairedStep(const Lanes* c, Lanes (&s1)[M],
                                                      Lanes (&s2)[M], Lanes (&o)[M],
                                                      const Source& in, const Sink& out,
                                                      size_t t, HasRow hasRow)
{
    unrolled<M>([&](auto down) __attribute__((always_inline)) {
        constexpr size_t m = M - 1 - decltype(down)::value;
        const bool low = hasRow(2 * m), high = hasRow(2 * m + 1);
        if (low || high)
            pairedSection<Form, m>(c, s1, s2, o, in, t, low, high);
    });
    if (t + 1 >= K && hasRow(K - 1)) {
        constexpr size_t last = K - 1;
        const Lanes y = o[last / 2];
        Pair pair;
        if constexpr (last % 2)
            pair = _mm256_extractf128_pd(y, 1);
        else
            pair = _mm256_castpd256_pd128(y);
        storeLow(out.p[0] + ptrdiff_t(t - last) * out.rowStride, pair);
        storeHigh(out.p[1] + ptrdiff_t(t - last) * out.rowStride, pair);
    }
}

// K sections of two columns over n rows, K − 1 <= n, in M = ceil(K / 2) registers; c and state
// are per register, five coefficients and two delay values each, laid out as above.
template <class Form, size_t K, class Source, class Sink>
void pairedPass(const Lanes* c, Lanes* state, Source in, Sink out, size_t n)
{
    constexpr size_t M = (K + 1) / 2;
    Lanes s1[M], s2[M], o[M] = {};
    unrolled<M>([&](auto m) __attribute__((always_inline)) {
        s1[m] = state[2 * m];
        s2[m] = state[2 * m + 1];
    });
    // Filling: section k has a row from step k on; every step's sections known at compile time.
    unrolled<K - 1>([&](auto t) __attribute__((always_inline)) {
        pairedStep<Form, K>(c, s1, s2, o, in, out, t,
                            [](size_t k) { return k <= decltype(t)::value && k < K; });
    });
    for (size_t t = K - 1; t < n; ++t) {
        // The coefficients as memory operands, as in narrowPass.
        __asm__ volatile("" : : "r"(c) : "memory");
        pairedStep<Form, K>(c, s1, s2, o, in, out, t, [](size_t k) { return k < K; });
    }
    // Draining: at step n + d, the sections past d.
    unrolled<K - 1>([&](auto d) __attribute__((always_inline)) {
        pairedStep<Form, K>(c, s1, s2, o, in, out, n + d,
                            [](size_t k) { return k > decltype(d)::value && k < K; });
    });
    unrolled<M>([&](auto m) __attribute__((always_inline)) {
        state[2 * m] = s1[m];
        state[2 * m + 1] = s2[m];
    });
}

} // namespace TARQUEN_ISA

#endif

#endif
