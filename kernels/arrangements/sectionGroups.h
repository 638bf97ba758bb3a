// Groups of K consecutive sections of a cascade, run over n samples of one column with their
// delay values in registers. A lone section simply steps through the samples. More sections are
// software-pipelined two samples apart: at step s section k works on sample s − 2k, so what a
// section takes from the section before it was made two steps earlier, and the sections of one
// step can all start at once. Each section still sees its inputs in sample order and keeps its
// own delay values, so the bits are those of the one-section-at-a-time loop.
//
// The pipeline is filled and drained one sample at a time in the plain order, with the delay
// values and each section's last two outputs in small arrays; only the steady state keeps them
// in registers, in one of these arrangements:
// - LaneSteadyState: one section per value (a double, two planes in lanes, a complex value);
// - PairedSteadyState: real sections two to a register, pair m holding sections 2m (low lane)
//   and 2m + 1 (high lane), an odd last section alone. A pair's high lane takes its input from its
//   own low lane; the two-step distance gives that loop two steps of other work to hide in;
// - WideSteadyState (wideSteadyState.h, AVX only): the same pairing for two-lane values;
// - QuadSteadyState (quadSteadyState.h, AVX only): four lanes of sections to a 256-bit register,
//   for real sections, for the two planes through real sections, and for complex sections.
#ifndef TARQUEN_KERNELS_SECTIONGROUPS_H
#define TARQUEN_KERNELS_SECTIONGROUPS_H

#include <cstddef>
#include <type_traits>

#include "../paths/isa.h"
#include "laneAccess.h"
#include "pathLanes.h"
#include "../step/sectionStep.h"
#include "unrolled.h"

namespace TARQUEN_ISA {

// The unpacked pipeline: delay values, and out[k][t % 2], section k's output for its latest
// sample t of each parity.
template <size_t K, class Value>
struct Pipeline {
    Value s1[K], s2[K];
    Value out[K][2];
};

// Sample t through sections first .. last − 1, starting from input v; returns the last output.
template <class Form, size_t K, class Value, class Coefficient>
inline Value plainSamples(const Coefficient* c, Pipeline<K, Value>& p, size_t first, size_t last,
                          size_t t, Value v)
{
    for (size_t k = first; k < last; ++k) {
        v = sectionStep(Form{}, c + 5 * k, p.s1[k], p.s2[k], v);
        p.out[k][t % 2] = v;
    }
    return v;
}

// Steps first .. n − 1 (first even), two a turn, so that the outputs of the latest even and odd
// steps trade places by name rather than by copying.
template <class Step, class Outputs>
__attribute__((always_inline)) inline void alternateSteps(size_t first, size_t n, Step&& step,
                                                          Outputs& even, Outputs& odd)
{
    size_t s = first;
    for (; s + 1 < n; s += 2) {
        step(s, even);
        step(s + 1, odd);
    }
    if (s < n)
        step(s, even);
}

// Steps first .. n − 1 (first = 2(K − 1), even), one section per value.
struct LaneSteadyState {
    template <class Form, size_t K, class Value, class Coefficient, class Source, class Sink>
    static void run(const Coefficient* c, Pipeline<K, Value>& p, Source in, Sink out,
                    size_t first, size_t n)
    {
        Value s1[K], s2[K], even[K], odd[K]; // even/odd: outputs of the latest even/odd step
        unrolled<K>([&](auto k) __attribute__((always_inline)) {
            s1[k] = p.s1[k];
            s2[k] = p.s2[k];
            even[k] = p.out[k][0];
            odd[k] = p.out[k][1];
        });
        // One step s: older holds the outputs of step s − 2 and is replaced by those of step s.
        auto step = [&](size_t s, Value(&older)[K]) __attribute__((always_inline)) {
            unrolled<K>([&](auto r) __attribute__((always_inline)) {
                constexpr size_t k = K - 1 - r; // last first: each reads the one before it
                Value v;
                if constexpr (k == 0)
                    v = load(in, s);
                else
                    v = older[k - 1];
                older[k] = sectionStep(Form{}, c + 5 * k, s1[k], s2[k], v);
            });
            store(out, s - first, older[K - 1]);
        };
        alternateSteps(first, n, step, even, odd);
        unrolled<K>([&](auto k) __attribute__((always_inline)) {
            p.s1[k] = s1[k];
            p.s2[k] = s2[k];
            p.out[k][0] = even[k];
            p.out[k][1] = odd[k];
        });
    }
};

struct PairedSteadyState {
    template <class Form, size_t K, class Source, class Sink>
    static void run(const double* c, Pipeline<K, double>& p, Source in, Sink out, size_t first,
                    size_t n)
    {
        constexpr size_t M = K / 2;
        constexpr bool tail = K % 2 == 1;
        Pair pc[M][5];
        Pair s1[M], s2[M], even[M], odd[M];
        unrolled<M>([&](auto m) __attribute__((always_inline)) {
            unrolled<5>([&](auto i) __attribute__((always_inline)) {
                pc[m][i] = pairOf(c[10 * m + i], c[10 * m + 5 + i]);
            });
            s1[m] = pairOf(p.s1[2 * m], p.s1[2 * m + 1]);
            s2[m] = pairOf(p.s2[2 * m], p.s2[2 * m + 1]);
            even[m] = pairOf(p.out[2 * m][0], p.out[2 * m + 1][0]);
            odd[m] = pairOf(p.out[2 * m][1], p.out[2 * m + 1][1]);
        });
        double t1 = tail ? p.s1[K - 1] : 0, t2 = tail ? p.s2[K - 1] : 0;
        const double* tc = c + 5 * (K - 1);

        auto step = [&](size_t s, Pair(&older)[M]) __attribute__((always_inline)) {
            double tailInput = 0;
            if constexpr (tail)
                tailInput = highOf(older[M - 1]);
            unrolled<M>([&](auto r) __attribute__((always_inline)) {
                constexpr size_t m = M - 1 - r;
                Pair v;
                if constexpr (m == 0)
                    v = lowsOf(lowOnly(load(in, s)), older[0]);
                else
                    v = highThenLow(older[m - 1], older[m]);
                older[m] = sectionStep(Form{}, pc[m], s1[m], s2[m], v);
            });
            if constexpr (tail)
                store(out, s - first, sectionStep(Form{}, tc, t1, t2, tailInput));
            else
                store(out, s - first, highOf(older[M - 1]));
        };
        alternateSteps(first, n, step, even, odd);

        unrolled<M>([&](auto m) __attribute__((always_inline)) {
            storeLow(&p.s1[2 * m], s1[m]);
            storeHigh(&p.s1[2 * m + 1], s1[m]);
            storeLow(&p.s2[2 * m], s2[m]);
            storeHigh(&p.s2[2 * m + 1], s2[m]);
            storeLow(&p.out[2 * m][0], even[m]);
            storeHigh(&p.out[2 * m + 1][0], even[m]);
            storeLow(&p.out[2 * m][1], odd[m]);
            storeHigh(&p.out[2 * m + 1][1], odd[m]);
        });
        if constexpr (tail) {
            p.s1[K - 1] = t1;
            p.s2[K - 1] = t2;
        }
    }
};

// A lone section holds its values as they are, but a real value in the low lane of a 128-bit one
// (the high lane zero): the compilers copy a scalar double built for AVX with a merging vmovsd,
// which the processor executes, one cycle more on the recurrence's chain; a whole register they
// copy with a move the processor renames away. Other machines hold a double as it is.
template <class Value>
__attribute__((always_inline)) inline auto heldValue(const Value& v)
{
    if constexpr (std::is_same_v<Value, double> && TARQUEN_HOLD_SCALARS_IN_PAIRS)
        return lowOnly(v);
    else
        return v;
}

template <class Value, class Held>
__attribute__((always_inline)) inline Value unheldValue(const Held& v)
{
    if constexpr (std::is_same_v<Value, double> && TARQUEN_HOLD_SCALARS_IN_PAIRS)
        return lowOf(v);
    else
        return v;
}

template <class Form, class Value, class Sections, class State, class Source, class Sink>
inline void oneSectionGroup(Sections sections, State state, Source in, Sink out, size_t n)
{
    using Coefficient = decltype(heldValue(coefficientAt(sections, 0)));
    Coefficient c[5];
    for (size_t i = 0; i < 5; ++i)
        c[i] = heldValue(coefficientAt(sections, i));
    Value s1, s2;
    loadPair(state, 0, s1, s2);
    auto h1 = heldValue(s1), h2 = heldValue(s2);
    for (size_t i = 0; i < n; ++i)
        store(out, i,
              unheldValue<Value>(sectionStep(Form{}, c, h1, h2, heldValue(Value(load(in, i))))));
    storePair(state, 0, unheldValue<Value>(h1), unheldValue<Value>(h2));
}

template <class Form, size_t K, class Value, class Steady, class Sections, class State,
          class Source, class Sink>
inline void twoApartGroup(Sections sections, State state, Source in, Sink out, size_t n)
{
    using Coefficient = decltype(coefficientAt(sections, 0));
    Coefficient c[5 * K];
    for (size_t i = 0; i < 5 * K; ++i)
        c[i] = coefficientAt(sections, i);
    Pipeline<K, Value> p{};
    for (size_t k = 0; k < K; ++k)
        loadPair(state, k, p.s1[k], p.s2[k]);
    constexpr size_t first = 2 * (K - 1); // the first step at which every section has a sample
    if (n < first) {
        for (size_t t = 0; t < n; ++t)
            store(out, t, plainSamples<Form>(c, p, 0, K, t, Value(load(in, t))));
    } else {
        // Fill: section k takes samples 0 .. first − 1 − 2k.
        for (size_t t = 0; t < first; ++t)
            plainSamples<Form>(c, p, 0, (first - 1 - t) / 2 + 1, t, Value(load(in, t)));
        Steady::template run<Form, K>(c, p, in, out, first, n);
        // Drain: section k still owes samples n − 2k .. n − 1; sample t enters at the first
        // section that has not had it, with the output the section before gave it.
        for (size_t t = n - first; t < n; ++t) {
            const size_t k = (n - 1 - t) / 2 + 1;
            store(out, t, plainSamples<Form>(c, p, k, K, t, p.out[k - 1][t % 2]));
        }
    }
    for (size_t k = 0; k < K; ++k)
        storePair(state, k, p.s1[k], p.s2[k]);
}

// The group kinds of cascadeColumn: a lone section as it is, more with the steady state Steady.
template <class Steady>
struct TwoApartGroups {
    template <class Form, size_t K, class Value, class Sections, class State, class Source,
              class Sink>
    static void run(Sections sections, State state, Source in, Sink out, size_t n)
    {
        if constexpr (K == 1)
            oneSectionGroup<Form, Value>(sections, state, in, out, n);
        else
            twoApartGroup<Form, K, Value, Steady>(sections, state, in, out, n);
    }
};

using PairedGroups = TwoApartGroups<PairedSteadyState>; // real sections in pairs
using LaneGroups = TwoApartGroups<LaneSteadyState>;

} // namespace TARQUEN_ISA

#endif
