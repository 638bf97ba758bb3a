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

// Where the sections lie in four lanes. Lane l of register m holds plane plane(m, l) of section
// section(m, l); a section of K or more is a lane of zeros.
//
// Real sections, one chain continued in the high halves (H = 2M):
// register m = (2m, 2m + 1, H + 2m, H + 2m + 1).
struct ContinuedChain {
    static constexpr size_t registersFor(size_t K) { return (K + 3) / 4; }
    static constexpr size_t section(size_t M, size_t m, size_t l)
    {
        return l < 2 ? 2 * m + l : 2 * M + 2 * m + l - 2;
    }
    static constexpr size_t plane(size_t, size_t) { return 0; }
    // The first register's input: the sample in both lanes of the low half, and the first
    // chain's last two outputs (the low half of the last register) moved to the high half.
    static __m256d firstInput(double x, __m256d last)
    {
        return _mm256_insertf128_pd(_mm256_set1_pd(x), _mm256_castpd256_pd128(last), 1);
    }
};

// Both planes of complex data through real sections, each plane's pair in a 128-bit half:
// register m = (2m real, 2m + 1 real, 2m imaginary, 2m + 1 imaginary).
struct PlaneHalves {
    static constexpr size_t registersFor(size_t K) { return (K + 1) / 2; }
    static constexpr size_t section(size_t, size_t m, size_t l) { return 2 * m + l % 2; }
    static constexpr size_t plane(size_t, size_t l) { return l / 2; }
    // (re, im) to (re, re, im, im); its lanes 1 and 3 are taken.
    static __m256d firstInput(__m128d x, __m256d)
    {
        return _mm256_permute_pd(_mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1), 0b1100);
    }
};

inline double laneOf(double v, size_t) { return v; }
inline double laneOf(__m128d v, size_t plane)
{
    return _mm_cvtsd_f64(plane ? _mm_unpackhi_pd(v, v) : v);
}
inline void setLane(double& v, size_t, double x) { v = x; }
inline void setLane(__m128d& v, size_t plane, double x)
{
    v = plane ? _mm_move_sd(_mm_set1_pd(x), v) : _mm_move_sd(v, _mm_set_sd(x));
}

// The last section's output from lanes l and l + 2 of its register: a double from lane l, or both
// planes as (re, im).
template <size_t l>
inline void outputOf(__m256d v, double& out)
{
    const __m128d half = l < 2 ? _mm256_castpd256_pd128(v) : _mm256_extractf128_pd(v, 1);
    out = _mm_cvtsd_f64(l % 2 ? _mm_unpackhi_pd(half, half) : half);
}
template <size_t l>
inline void outputOf(__m256d v, __m128d& out)
{
    const __m128d low = _mm256_castpd256_pd128(v), high = _mm256_extractf128_pd(v, 1);
    out = l % 2 ? _mm_unpackhi_pd(low, high) : _mm_unpacklo_pd(low, high);
}

template <class Layout>
struct QuadSteadyState {
    template <size_t K, class Value, class Coefficient, class Source, class Sink>
    static void run(const Coefficient* c, Pipeline<K, Value>& p, Source in, Sink out,
                    size_t first, size_t n)
    {
        constexpr size_t M = Layout::registersFor(K);
        constexpr size_t lastRegister = [] {
            for (size_t m = 0; m < M; ++m)
                for (size_t l = 0; l < 4; ++l)
                    if (Layout::section(M, m, l) == K - 1)
                        return m;
            return M;
        }();
        constexpr size_t lastLane = [] {
            for (size_t l = 0; l < 4; ++l)
                if (Layout::section(M, lastRegister, l) == K - 1)
                    return l;
            return size_t(4);
        }();

        // The four lanes of register m, from lane of(section) of each real section.
        auto lanesOf = [&](size_t m, auto&& of) __attribute__((always_inline)) {
            double lanes[4];
            for (size_t l = 0; l < 4; ++l) {
                const size_t k = Layout::section(M, m, l);
                lanes[l] = k < K ? laneOf(of(k), Layout::plane(m, l)) : 0.0;
            }
            return _mm256_loadu_pd(lanes);
        };
        auto toLanes = [&](size_t m, __m256d v, auto&& to) __attribute__((always_inline)) {
            double lanes[4];
            _mm256_storeu_pd(lanes, v);
            for (size_t l = 0; l < 4; ++l) {
                const size_t k = Layout::section(M, m, l);
                if (k < K)
                    setLane(to(k), Layout::plane(m, l), lanes[l]);
            }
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
            const __m256d firstBefore = Layout::firstInput(load(in, s), older[M - 1]);
            unrolled<M>([&](auto r) __attribute__((always_inline)) {
                constexpr size_t m = M - 1 - r; // last first: each reads the one before it
                const __m256d before = m == 0 ? firstBefore : older[m == 0 ? 0 : m - 1];
                // Lane by lane: before's high lane of each half, then older's low lane.
                const __m256d v = _mm256_shuffle_pd(before, older[m], 0b0101);
                older[m] = sectionStep(qc[m], s1[m], s2[m], v);
            });
            Value result;
            outputOf<lastLane>(older[lastRegister], result);
            store(out, s - first, result);
        };
        alternateSteps(first, n, step, even, odd);

        unrolled<M>([&](auto m) __attribute__((always_inline)) {
            toLanes(m, s1[m], [&](size_t k) -> Value& { return p.s1[k]; });
            toLanes(m, s2[m], [&](size_t k) -> Value& { return p.s2[k]; });
            toLanes(m, even[m], [&](size_t k) -> Value& { return p.out[k][0]; });
            toLanes(m, odd[m], [&](size_t k) -> Value& { return p.out[k][1]; });
        });
    }
};

// Real sections: groups of up to four keep the pairs of 128-bit registers, which serve them as
// fast; longer ones go four to a register.
struct RealQuadSteadyState {
    template <size_t K, class Source, class Sink>
    static void run(const double* c, Pipeline<K, double>& p, Source in, Sink out, size_t first,
                    size_t n)
    {
        if constexpr (K <= 4)
            PairedSteadyState::run<K>(c, p, in, out, first, n);
        else
            QuadSteadyState<ContinuedChain>::run<K>(c, p, in, out, first, n);
    }
};

// The group kinds of cascadeColumn for real sections where AVX is there.
using QuadGroups = TwoApartGroups<RealQuadSteadyState>;
using PlaneQuadGroups = TwoApartGroups<QuadSteadyState<PlaneHalves>>;

} // namespace TARQUEN_ISA

#endif

#endif
