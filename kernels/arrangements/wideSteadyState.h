// The steady state of a two-apart group (sectionGroups.h) for two-lane values, two sections to a
// 256-bit register: pair m holds section 2m in its low half and section 2m + 1 in its high half,
// an odd last section alone, as PairedSteadyState does for real sections. Built only for AVX.
#ifndef TARQUEN_KERNELS_WIDESTEADYSTATE_H
#define TARQUEN_KERNELS_WIDESTEADYSTATE_H

#include "pathLanes.h"

#if TARQUEN_WIDE_LANES

#include <cstddef>

#include "../paths/isa.h"
#include "laneAccess.h"
#include "sectionGroups.h"
#include "../step/sectionStep.h"
#include "unrolled.h"

namespace TARQUEN_ISA {

inline __m128d laneBits(__m128d v) { return v; }
inline __m128d laneBits(const ComplexLanes& v) { return v.value; }
inline __m256d laneBits(__m256d v) { return v; }
inline __m256d laneBits(const ComplexPairLanes& v) { return v.value; }

inline __m256d joined(__m128d low, __m128d high)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}
inline __m128d lowHalf(__m256d v) { return _mm256_castpd256_pd128(v); }
inline __m128d highHalf(__m256d v) { return _mm256_extractf128_pd(v, 1); }

// The 256-bit value and coefficient for each two-lane value.
__m256d wideValueOf(__m128d);
ComplexPairLanes wideValueOf(const ComplexLanes&);

inline __m256d wideCoefficient(__m128d low, __m128d high) { return joined(low, high); }
inline ComplexPairCoefficient wideCoefficient(const ComplexCoefficient& low,
                                              const ComplexCoefficient& high)
{
    return {joined(low.real, high.real), joined(low.imaginary, high.imaginary)};
}

struct WideSteadyState {
    template <class Form, size_t K, class Value, class Coefficient, class Source, class Sink>
    static void run(const Coefficient* c, Pipeline<K, Value>& p, Source in, Sink out,
                    size_t first, size_t n)
    {
        using WideValue = decltype(wideValueOf(p.s1[0]));
        using WideCoefficient = decltype(wideCoefficient(c[0], c[0]));
        constexpr size_t M = K / 2;
        constexpr bool tail = K % 2 == 1;
        WideCoefficient pc[M][5];
        WideValue s1[M], s2[M];
        __m256d even[M], odd[M]; // outputs of the latest even/odd step
        unrolled<M>([&](auto m) __attribute__((always_inline)) {
            unrolled<5>([&](auto i) __attribute__((always_inline)) {
                pc[m][i] = wideCoefficient(c[10 * m + i], c[10 * m + 5 + i]);
            });
            s1[m] = joined(laneBits(p.s1[2 * m]), laneBits(p.s1[2 * m + 1]));
            s2[m] = joined(laneBits(p.s2[2 * m]), laneBits(p.s2[2 * m + 1]));
            even[m] = joined(laneBits(p.out[2 * m][0]), laneBits(p.out[2 * m + 1][0]));
            odd[m] = joined(laneBits(p.out[2 * m][1]), laneBits(p.out[2 * m + 1][1]));
        });
        Value t1 = p.s1[K - 1], t2 = p.s2[K - 1];
        const Coefficient* tc = c + 5 * (K - 1);

        // One step s: older holds the outputs of step s − 2 and is replaced by those of step s.
        auto step = [&](size_t s, __m256d(&older)[M]) __attribute__((always_inline)) {
            Value tailInput;
            if constexpr (tail)
                tailInput = highHalf(older[M - 1]);
            unrolled<M>([&](auto r) __attribute__((always_inline)) {
                constexpr size_t m = M - 1 - r; // last pair first: it reads the pair before it
                __m256d v;
                if constexpr (m == 0)
                    v = joined(laneBits(load(in, s)), lowHalf(older[0]));
                else
                    v = _mm256_permute2f128_pd(older[m - 1], older[m], 0x21);
                older[m] = laneBits(sectionStep(Form{}, pc[m], s1[m], s2[m], WideValue(v)));
            });
            if constexpr (tail)
                store(out, s - first, sectionStep(Form{}, tc, t1, t2, tailInput));
            else
                store(out, s - first, highHalf(older[M - 1]));
        };
        alternateSteps(first, n, step, even, odd);

        unrolled<M>([&](auto m) __attribute__((always_inline)) {
            p.s1[2 * m] = lowHalf(laneBits(s1[m]));
            p.s1[2 * m + 1] = highHalf(laneBits(s1[m]));
            p.s2[2 * m] = lowHalf(laneBits(s2[m]));
            p.s2[2 * m + 1] = highHalf(laneBits(s2[m]));
            p.out[2 * m][0] = lowHalf(even[m]);
            p.out[2 * m + 1][0] = highHalf(even[m]);
            p.out[2 * m][1] = lowHalf(odd[m]);
            p.out[2 * m + 1][1] = highHalf(odd[m]);
        });
        if constexpr (tail) {
            p.s1[K - 1] = t1;
            p.s2[K - 1] = t2;
        }
    }
};

} // namespace TARQUEN_ISA

#endif

#endif
