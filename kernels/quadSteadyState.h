// The steady state of a two-apart group (sectionGroups.h) for real sections on AVX, four sections
// to a 256-bit register. The group's sections are cut into two chains of H = 2M: the low halves of
// the M registers hold the first chain in pairs as PairedSteadyState does (register m: sections
// 2m, 2m + 1), the high halves its continuation (register m: sections H + 2m, H + 2m + 1). So the
// input of every register at step s is one in-lane shuffle of outputs of step s − 2: lane by lane,
// the section before's output, which in the first register's high half is the first chain's last
// section, the one move across halves in a step. Lanes past the group's K sections have zero
// coefficients; they compute values nobody reads and are never stored.
//
// Every register runs one 9-cycle recurrence a step, M of them side by side, so a step serves 4M
// sections where the pairs serve 2M; M = 3 keeps the delay values and both steps' outputs in 12
// of the 16 registers, and the coefficients come from memory. Groups of up to four sections keep
// the pairs, which serve them as fast.
#ifndef TARQUEN_KERNELS_QUADSTEADYSTATE_H
#define TARQUEN_KERNELS_QUADSTEADYSTATE_H

#ifdef __AVX__

#include <immintrin.h>

#include <cstddef>

#include "isa.h"
#include "sectionGroups.h"
#include "sectionStep.h"
#include "unrolled.h"

namespace TARQUEN_ISA {

struct QuadSteadyState {
    template <size_t K, class Source, class Sink>
    static void run(const double* c, Pipeline<K, double>& p, Source in, Sink out, size_t first,
                    size_t n)
    {
        if constexpr (K <= 4) {
            PairedSteadyState::run<K>(c, p, in, out, first, n);
        } else {
            constexpr size_t M = (K + 3) / 4, H = 2 * M;
            // The section in lane l of register m; K or more is a lane of zeros.
            constexpr auto sectionIn = [](size_t m, size_t l) {
                return l < 2 ? 2 * m + l : H + 2 * m + l - 2;
            };
            constexpr size_t lastRegister = (K - 1 - H) / 2, lastLane = 2 + (K - 1 - H) % 2;

            // The four lanes of register m, from of(section) for its real sections.
            auto lanesOf = [&](size_t m, auto&& of) __attribute__((always_inline)) {
                double lanes[4];
                for (size_t l = 0; l < 4; ++l)
                    lanes[l] = sectionIn(m, l) < K ? of(sectionIn(m, l)) : 0.0;
                return _mm256_loadu_pd(lanes);
            };
            auto toLanes = [&](size_t m, __m256d v, auto&& to) __attribute__((always_inline)) {
                double lanes[4];
                _mm256_storeu_pd(lanes, v);
                for (size_t l = 0; l < 4; ++l)
                    if (sectionIn(m, l) < K)
                        to(sectionIn(m, l)) = lanes[l];
            };

            __m256d qc[M][5];
            __m256d s1[M], s2[M], even[M], odd[M]; // even/odd: outputs of the latest even/odd step
            unrolled<M>([&](auto m) __attribute__((always_inline)) {
                for (size_t i = 0; i < 5; ++i)
                    qc[m][i] = lanesOf(m, [&](size_t k) { return c[5 * k + i]; });
                s1[m] = lanesOf(m, [&](size_t k) { return p.s1[k]; });
                s2[m] = lanesOf(m, [&](size_t k) { return p.s2[k]; });
                even[m] = lanesOf(m, [&](size_t k) { return p.out[k][0]; });
                odd[m] = lanesOf(m, [&](size_t k) { return p.out[k][1]; });
            });

            // One step s: older holds the outputs of step s − 2 and is replaced by those of step s.
            auto step = [&](size_t s, __m256d(&older)[M]) __attribute__((always_inline)) {
                const __m128d firstChainEnd = _mm256_castpd256_pd128(older[M - 1]);
                unrolled<M>([&](auto r) __attribute__((always_inline)) {
                    constexpr size_t m = M - 1 - r; // last first: each reads the one before it
                    __m256d before;
                    if constexpr (m == 0)
                        before = _mm256_insertf128_pd(_mm256_set1_pd(load(in, s)), firstChainEnd, 1);
                    else
                        before = older[m - 1];
                    // Lane by lane: before's high lane of each half, then older's low lane.
                    const __m256d v = _mm256_shuffle_pd(before, older[m], 0b0101);
                    older[m] = sectionStep(qc[m], s1[m], s2[m], v);
                });
                const __m128d half = lastLane < 2 ? _mm256_castpd256_pd128(older[lastRegister])
                                                  : _mm256_extractf128_pd(older[lastRegister], 1);
                store(out, s - first,
                      _mm_cvtsd_f64(lastLane % 2 ? _mm_unpackhi_pd(half, half) : half));
            };
            alternateSteps(first, n, step, even, odd);

            unrolled<M>([&](auto m) __attribute__((always_inline)) {
                toLanes(m, s1[m], [&](size_t k) -> double& { return p.s1[k]; });
                toLanes(m, s2[m], [&](size_t k) -> double& { return p.s2[k]; });
                toLanes(m, even[m], [&](size_t k) -> double& { return p.out[k][0]; });
                toLanes(m, odd[m], [&](size_t k) -> double& { return p.out[k][1]; });
            });
        }
    }
};

// The group kind of cascadeColumn for real sections where AVX is there.
using QuadGroups = TwoApartGroups<QuadSteadyState>;

} // namespace TARQUEN_ISA

#endif

#endif
