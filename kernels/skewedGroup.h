// A group of K consecutive sections run over n samples of one column with their delay values in
// registers throughout, and software-pipelined: in one step section k works on sample s − k, so
// the K section steps of a step depend on each other only through values of the step before, and
// the processor can overlap them. Each section still sees its inputs in sample order and its own
// delay values only, so the results are the bits of the one-section-at-a-time loop.
//
// A group call needs, for its value type: coefficientAt(sections, i) (coefficient i, counting
// 5 per section from the group's first), loadPair / storePair (a section's s1, s2 from and to
// the state block), and load / store of the source and sink samples.
#ifndef TARQUEN_KERNELS_SKEWEDGROUP_H
#define TARQUEN_KERNELS_SKEWEDGROUP_H

#include <cstddef>
#include <type_traits>
#include <utility>

template <size_t... k, class Body>
inline void unrolledOver(std::index_sequence<k...>, Body&& body)
{
    (body(std::integral_constant<size_t, k>{}), ...);
}

// body(0), body(1), ... body(count − 1), each index a compile-time constant.
template <size_t count, class Body>
inline void unrolled(Body&& body)
{
    unrolledOver(std::make_index_sequence<count>{}, body);
}

template <size_t K, class Value, class Sections, class State, class Source, class Sink>
inline void skewedGroup(Sections sections, State state, Source in, Sink out, size_t n)
{
    using Coefficient = decltype(coefficientAt(sections, 0));
    Coefficient c[5 * K];
    unrolled<5 * K>([&](auto i) { c[i] = coefficientAt(sections, i); });
    Value s1[K], s2[K];
    unrolled<K>([&](auto k) { loadPair(state, k, s1[k], s2[k]); });

    if (n < K) {
        // Too short to fill the pipeline: one sample at a time through every section.
        for (size_t i = 0; i < n; ++i) {
            Value v = load(in, i);
            unrolled<K>([&](auto k) { v = sectionStep(c + 5 * k, s1[k], s2[k], v); });
            store(out, i, v);
        }
    } else {
        // carry[k]: the latest output of section k, the input of section k + 1 at the next step.
        Value carry[K > 1 ? K - 1 : 1];
        // Fill: sample t through sections 0 .. K − 2 − t, so that before step K − 1 section k
        // has seen samples 0 .. K − 2 − k.
        unrolled<K - 1>([&](auto t) {
            Value v = load(in, t);
            unrolled<K - 1 - t>([&](auto k) {
                v = sectionStep(c + 5 * k, s1[k], s2[k], v);
                carry[k] = v;
            });
        });
        // Steady state: step s, section k on sample s − k; the last section's output is
        // sample s − (K − 1) of the result. Sections go last to first so that each reads its
        // input before the section ahead of it replaces it.
        for (size_t s = K - 1; s < n; ++s) {
            unrolled<K>([&](auto r) {
                constexpr size_t k = K - 1 - r;
                Value v;
                if constexpr (k == 0)
                    v = load(in, s);
                else
                    v = carry[k - 1];
                const Value u = sectionStep(c + 5 * k, s1[k], s2[k], v);
                if constexpr (k == K - 1)
                    store(out, s - (K - 1), u);
                else
                    carry[k] = u;
            });
        }
        // Drain: section k still owes samples n − k .. n − 1; sample n − K + 1 + d enters at
        // section K − 1 − d with the output that section K − 2 − d gave it in the last step.
        unrolled<K - 1>([&](auto d) {
            Value v = carry[K - 2 - d];
            unrolled<1 + d>([&](auto e) {
                constexpr size_t k = K - 1 - d + e;
                v = sectionStep(c + 5 * k, s1[k], s2[k], v);
            });
            store(out, n - K + 1 + d, v);
        });
    }
    unrolled<K>([&](auto k) { storePair(state, k, s1[k], s2[k]); });
}

// The group kind of cascadeColumn that runs every group through skewedGroup.
struct SkewedGroups {
    template <size_t K, class Value, class Sections, class State, class Source, class Sink>
    static void run(Sections sections, State state, Source in, Sink out, size_t n)
    {
        skewedGroup<K, Value>(sections, state, in, out, n);
    }
};

#endif
