// Two or three columns, too few for a whole register of columns (columnLanes.h), side by side in
// the lanes all the same: `lanes` sequences, lane f of a row in lane f mod laneWidth of register
// f / laneWidth of a NarrowValue, the lanes past them +0 and never stored. Real data gives one
// sequence a column; split data two, every column's real plane and then its imaginary plane,
// which share the sections. Each lane is rounded exactly as a lone double would be, so every
// sequence gets the bits of the one-section-at-a-time loop, while the chains of all of them run
// side by side rather than one column after another. The lanes are reached one by one, in any
// layout: a row of two or three columns is a few loads, as cheap as a transpose would be.
#ifndef TARQUEN_KERNELS_NARROWLANES_H
#define TARQUEN_KERNELS_NARROWLANES_H

#include <cstddef>
#include <type_traits>

#include "../paths/isa.h"
#include "laneTiles.h"
#include "../step/sectionStep.h"
#include "unrolled.h"

namespace TARQUEN_ISA {

template <size_t R>
struct NarrowValue {
    Lanes v[R];
};

// Each register's step, the one of sectionStep.h.
template <class Form, size_t R>
__attribute__((always_inline)) inline NarrowValue<R> narrowStep(Form form, const Lanes* c,
                                                               NarrowValue<R>& s1,
                                                               NarrowValue<R>& s2,
                                                               NarrowValue<R> x)
{
    unrolled<R>([&](auto m) __attribute__((always_inline)) {
        x.v[m] = sectionStep(form, c, s1.v[m], s2.v[m], x.v[m]);
    });
    return x;
}

constexpr size_t narrowRegisters(size_t lanes) { return (lanes + laneWidth - 1) / laneWidth; }

// Register m's lanes from lane values v[laneWidth·m ..], and back.
template <size_t F>
__attribute__((always_inline)) inline Lanes lanesFrom(const double (&v)[F], size_t m)
{
    const size_t f = laneWidth * m;
    auto at = [&](size_t q) __attribute__((always_inline)) { return f + q < F ? v[f + q] : 0.0; };
#if TARQUEN_WIDE_LANES
    return _mm256_set_pd(at(3), at(2), at(1), at(0));
#else
    return pairOf(at(0), at(1));
#endif
}

// Sequence f's sample r at p[f] + r·rowStride, for reading or writing.
template <size_t F>
struct NarrowIn {
    const double* p[F];
    ptrdiff_t rowStride;
};
template <size_t F>
struct NarrowOut {
    double* p[F];
    ptrdiff_t rowStride;
};
template <size_t F>
inline NarrowIn<F> from(NarrowIn<F> in, size_t first)
{
    for (size_t f = 0; f < F; ++f)
        in.p[f] += ptrdiff_t(first) * in.rowStride;
    return in;
}
template <size_t F>
inline NarrowOut<F> from(NarrowOut<F> out, size_t first)
{
    for (size_t f = 0; f < F; ++f)
        out.p[f] += ptrdiff_t(first) * out.rowStride;
    return out;
}

template <size_t F>
__attribute__((always_inline)) inline NarrowValue<narrowRegisters(F)> loadRow(NarrowIn<F> in,
                                                                            size_t r)
{
    double v[F];
    unrolled<F>([&](auto f) __attribute__((always_inline)) {
        v[f] = in.p[f][ptrdiff_t(r) * in.rowStride];
    });
    NarrowValue<narrowRegisters(F)> x;
    unrolled<narrowRegisters(F)>(
        [&](auto m) __attribute__((always_inline)) { x.v[m] = lanesFrom(v, m); });
    return x;
}

template <size_t F>
__attribute__((always_inline)) inline void storeRow(NarrowOut<F> out, size_t r,
                                                    const NarrowValue<narrowRegisters(F)>& x)
{
    const ptrdiff_t at = ptrdiff_t(r) * out.rowStride;
#if TARQUEN_WIDE_LANES
    unrolled<narrowRegisters(F)>([&](auto m) __attribute__((always_inline)) {
        constexpr size_t f = laneWidth * decltype(m)::value;
        const Pair low = _mm256_castpd256_pd128(x.v[m]);
        storeLow(out.p[f] + at, low);
        if constexpr (f + 1 < F)
            storeHigh(out.p[f + 1] + at, low);
        if constexpr (f + 2 < F) {
            const Pair high = _mm256_extractf128_pd(x.v[m], 1);
            storeLow(out.p[f + 2] + at, high);
            if constexpr (f + 3 < F)
                storeHigh(out.p[f + 3] + at, high);
        }
    });
#else
    unrolled<narrowRegisters(F)>([&](auto m) __attribute__((always_inline)) {
        constexpr size_t f = laneWidth * decltype(m)::value;
        storeLow(out.p[f] + at, x.v[m]);
        if constexpr (f + 1 < F)
            storeHigh(out.p[f + 1] + at, x.v[m]);
    });
#endif
}

// A buffer of rows between the passes of a longer cascade.
template <size_t R>
struct NarrowBuffer {
    NarrowValue<R>* p;
};
template <size_t R>
inline NarrowValue<R> loadRow(NarrowBuffer<R> b, size_t r)
{
    return b.p[r];
}
template <size_t R>
inline void storeRow(NarrowBuffer<R> b, size_t r, const NarrowValue<R>& x)
{
    b.p[r] = x;
}

template <class Value>
struct NarrowSections {
    const Lanes* c;
};
template <class Value>
struct NarrowState {
    Value* s;
};
template <class Value>
inline NarrowSections<Value> from(NarrowSections<Value> s, size_t first)
{
    return {s.c + 5 * first};
}
template <class Value>
inline NarrowState<Value> from(NarrowState<Value> s, size_t first)
{
    return {s.s + 2 * first};
}

// Section k of a pass at step t, taking what section k − 1 gave the step before (a function, not
// a lambda: GCC left the delay values in memory behind lambdas that capture lambdas).
template <class Form, size_t k, class Value, size_t P, class Source>
__attribute__((always_inline)) inline void narrowSection(const Lanes* c, Value (&s1)[P],
                                                         Value (&s2)[P], Value (&o)[P],
                                                         const Source& in, size_t t)
{
    if constexpr (k == 0)
        o[0] = narrowStep(Form{}, c, s1[0], s2[0], loadRow(in, t));
    else
        o[k] = narrowStep(Form{}, c + 5 * k, s1[k], s2[k], o[k - 1]);
}

// Sections lo .. hi of a pass at step t, from the last down, so that each still takes what the one
// before gave the step before; the last section's output is row t − (P − 1).
template <class Form, size_t lo, size_t hi, class Value, size_t P, class Source, class Sink>
__attribute__((always_inline)) inline void narrowSteps(const Lanes* c, Value (&s1)[P],
                                                       Value (&s2)[P], Value (&o)[P],
                                                       const Source& in, const Sink& out,
                                                       size_t t)
{
    unrolled<P>([&](auto down) __attribute__((always_inline)) {
        constexpr size_t k = P - 1 - decltype(down)::value;
        if constexpr (k >= lo && k <= hi)
            narrowSection<Form, k>(c, s1, s2, o, in, t);
    });
    if constexpr (hi == P - 1)
        storeRow(out, t - (P - 1), o[P - 1]);
}

// P sections over n rows, every delay value in a register throughout, software-pipelined one
// row apart: at step t section k works on row t − k, on what section k − 1 gave at step t − 1,
// so that the sections of a step are independent of each other and all start at once. The
// pipeline fills and drains with the sections that have a row at a step; where the rows are at
// least its depth, which sections those are is known at compile time at every step of the fill
// and the drain, so that a call of a few rows pays no branch for them.
template <class Form, size_t P, class Value, class Source, class Sink>
inline void narrowPass(const Lanes* c, Value* state, Source in, Sink out, size_t n)
{
    Value s1[P], s2[P], o[P] = {};
    unrolled<P>([&](auto k) __attribute__((always_inline)) {
        s1[k] = state[2 * k];
        s2[k] = state[2 * k + 1];
    });
    if (n + 1 >= P) {
        unrolled<P - 1>([&](auto t) __attribute__((always_inline)) {
            narrowSteps<Form, 0, decltype(t)::value>(c, s1, s2, o, in, out, t);
        });
        for (size_t t = P - 1; t < n; ++t) {
            // The coefficients may have changed, as far as the compiler knows, so it reads them
            // from memory as operands rather than holding them in registers that the delay
            // values need.
            __asm__ volatile("" : : "r"(c) : "memory");
            narrowSteps<Form, 0, P - 1>(c, s1, s2, o, in, out, t);
        }
        unrolled<P - 1>([&](auto d) __attribute__((always_inline)) {
            narrowSteps<Form, decltype(d)::value + 1, P - 1>(c, s1, s2, o, in, out, n + d);
        });
    } else {
        // Fewer rows than the pipeline is deep: at step t, the sections k with k <= t < n + k.
        for (size_t t = 0; t + 1 < n + P; ++t)
            unrolled<P>([&](auto down) __attribute__((always_inline)) {
                constexpr size_t k = P - 1 - decltype(down)::value;
                if (k <= t && t < n + k)
                    narrowSection<Form, k>(c, s1, s2, o, in, t);
                if constexpr (k == P - 1)
                    if (t >= P - 1)
                        storeRow(out, t - (P - 1), o[P - 1]);
            });
    }
    unrolled<P>([&](auto k) __attribute__((always_inline)) {
        state[2 * k] = s1[k];
        state[2 * k + 1] = s2[k];
    });
}

// The group kind of cascadeColumn for narrow lanes.
struct NarrowPasses {
    template <class Form, size_t K, class Value, class Source, class Sink>
    static void run(NarrowSections<Value> sections, NarrowState<Value> state, Source in,
                    Sink out, size_t n)
    {
        narrowPass<Form, K>(sections.c, state.s, in, out, n);
    }
};

} // namespace TARQUEN_ISA

#endif
