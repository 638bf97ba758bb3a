// The steady state of a two-apart group (sectionGroups.h) with four lanes of sections to a 256-bit
// register, built only for AVX. The sections lie a register apart, so that register m's input at
// step s is register m − 1's outputs of step s − 2 as they are, and only the first register's
// input is shuffled: the sample, and the outputs of the last register moved a lane. Two layouts:
// - Interleaved, real sections, and complex sections with one register for four values' real
//   parts and one for their imaginary parts (ComplexQuad): the lanes from the high one down, so
//   that the last section of a group of 4M lies in lane 0 and is stored as it is.
// - PlaneInterleaved, the two planes of complex data through real sections: the real plane in
//   the low half, the imaginary plane in the high half, each half a register apart.
// Laid out so that each register also took lanes of its own outputs, one shuffle more a register
// a step, the groups of five sections or more ran 5 to 14 per cent slower.
// Lanes past the group's K sections have zero coefficients; they compute values nobody reads and
// are never stored.
//
// Each register runs one recurrence a step, all M of them side by side, so one step's time serves
// four section·lanes a register. Four registers of real sections (two of complex ones) fill the 16
// with the delay values and both steps' outputs; the coefficients are read from memory each step,
// off the recurrence's chain.
#ifndef TARQUEN_KERNELS_QUADSTEADYSTATE_H
#define TARQUEN_KERNELS_QUADSTEADYSTATE_H

#include "pathLanes.h"

#if TARQUEN_WIDE_LANES

#include <cstddef>

#include "../paths/isa.h"
#include "sectionGroups.h"
#include "../step/sectionStep.h"
#include "unrolled.h"
#include "wideSteadyState.h"

namespace TARQUEN_ISA {

// Where the sections lie in four lanes. Lane l of register m holds plane plane(m, l) of section
// section(m, l); a section of K or more is a lane of zeros.
//
// Both planes through real sections: register m = (m real, M + m real, m imaginary,
// M + m imaginary). The first register takes the sample and the last register's lanes 0 and 2.
struct PlaneInterleaved {
    static constexpr size_t registersFor(size_t K) { return (K + 1) / 2; }
    static constexpr size_t section(size_t M, size_t m, size_t l) { return l % 2 * M + m; }
    static constexpr size_t plane(size_t, size_t l) { return l / 2; }
    // (re, last0, im, last2).
    static __m256d firstInput(__m128d x, __m256d last)
    {
        return _mm256_shuffle_pd(_mm256_permute_pd(joined(x, x), 0b1100), last, 0);
    }
};

// Real or complex sections from the high lane down: register m = (3M + m, 2M + m, M + m, m). The
// first register takes the last register's lanes 1 to 3 and the sample.
struct Interleaved {
    static constexpr size_t registersFor(size_t K) { return (K + 3) / 4; }
    static constexpr size_t section(size_t M, size_t m, size_t l) { return (3 - l) * M + m; }
    static constexpr size_t plane(size_t, size_t) { return 0; }
    // The first register's whole input, part by part: (last1, last2, last3, x).
    static __m256d firstInput(double x, __m256d last)
    {
        const __m256d upper = _mm256_permute2f128_pd(last, _mm256_set1_pd(x), 0x21);
        return _mm256_shuffle_pd(last, upper, 0b0101);
    }
    static ComplexQuad firstInput(__m128d x, const ComplexQuad& last)
    {
        return {firstInput(_mm_cvtsd_f64(x), last.re),
                firstInput(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x)), last.im)};
    }
};

// What four lanes of each kind of value and coefficient are held in, and its 256-bit parts.
__m256d quadOf(double);
__m256d quadOf(__m128d);
ComplexQuad quadOf(const ComplexLanes&);
ComplexQuadCoefficient quadOf(const ComplexCoefficient&);

constexpr size_t partsOf(__m256d) { return 1; }
constexpr size_t partsOf(const ComplexQuad&) { return 2; }
constexpr size_t partsOf(const ComplexQuadCoefficient&) { return 3; } // re, im, negatedIm
inline __m256d partOf(__m256d v, size_t) { return v; }
inline void setPart(__m256d& v, size_t, __m256d x) { v = x; }
template <class Complex>
inline __m256d partOf(const Complex& v, size_t i)
{
    return i ? v.im : v.re;
}
template <class Complex>
inline void setPart(Complex& v, size_t i, __m256d x)
{
    (i ? v.im : v.re) = x;
}
inline void setPart(ComplexQuadCoefficient& c, size_t i, __m256d x)
{
    (i == 2 ? c.negatedIm : i ? c.im : c.re) = x;
}

// Lane i of a value as the pipeline keeps it: of a double, itself; of two planes, that plane; of
// a complex value or coefficient, its real (0) or imaginary (1) part, and of a coefficient also
// its negated imaginary part (2).
inline double laneOf(double v, size_t) { return v; }
inline double laneOf(__m128d v, size_t i) { return _mm_cvtsd_f64(i ? _mm_unpackhi_pd(v, v) : v); }
inline double laneOf(const ComplexLanes& v, size_t i) { return laneOf(v.value, i); }
inline double laneOf(const ComplexCoefficient& c, size_t i)
{
    return i == 2 ? laneOf(c.imaginary, 0) : i ? laneOf(c.imaginary, 1) : laneOf(c.real, 0);
}
inline void setLane(double& v, size_t, double x) { v = x; }
inline void setLane(__m128d& v, size_t i, double x)
{
    v = i ? _mm_move_sd(_mm_set1_pd(x), v) : _mm_move_sd(v, _mm_set_sd(x));
}
inline void setLane(ComplexLanes& v, size_t i, double x)
{
    __m128d lanes = v.value;
    setLane(lanes, i, x);
    v = lanes;
}

// The last section's output from lanes l and l + 2 of its register: a double from lane l, both
// planes as (re, im), or a complex value from lane l of both parts.
template <size_t l>
inline double laneOut(__m256d v)
{
    const __m128d half = l < 2 ? lowHalf(v) : highHalf(v);
    return _mm_cvtsd_f64(l % 2 ? _mm_unpackhi_pd(half, half) : half);
}
template <size_t l>
inline void outputOf(__m256d v, double& out)
{
    out = laneOut<l>(v);
}
template <size_t l>
inline void outputOf(__m256d v, __m128d& out)
{
    const __m128d low = lowHalf(v), high = highHalf(v);
    out = l % 2 ? _mm_unpackhi_pd(low, high) : _mm_unpacklo_pd(low, high);
}
template <size_t l>
inline void outputOf(const ComplexQuad& v, ComplexLanes& out)
{
    out = ComplexLanes(_mm_set_pd(laneOut<l>(v.im), laneOut<l>(v.re)));
}

template <class Layout>
struct QuadSteadyState {
    template <class Form, size_t K, class Value, class Coefficient, class Source, class Sink>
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

        using Quad = decltype(quadOf(p.s1[0]));
        using QuadCoefficient = decltype(quadOf(c[0]));

        // The lanes of register m, from the parts of of(section) for each real section.
        auto lanesOf = [&](auto quad, size_t m, auto&& of) __attribute__((always_inline)) {
            for (size_t i = 0; i < partsOf(quad); ++i) {
                double lanes[4];
                for (size_t l = 0; l < 4; ++l) {
                    const size_t k = Layout::section(M, m, l);
                    lanes[l] = k < K ? laneOf(of(k), i + Layout::plane(m, l)) : 0.0;
                }
                setPart(quad, i, _mm256_loadu_pd(lanes));
            }
            return quad;
        };
        auto toLanes = [&](size_t m, const Quad& v, auto&& to) __attribute__((always_inline)) {
            for (size_t i = 0; i < partsOf(v); ++i) {
                double lanes[4];
                _mm256_storeu_pd(lanes, partOf(v, i));
                for (size_t l = 0; l < 4; ++l) {
                    const size_t k = Layout::section(M, m, l);
                    if (k < K)
                        setLane(to(k), i + Layout::plane(m, l), lanes[l]);
                }
            }
        };

        QuadCoefficient qc[M][5];
        Quad s1[M], s2[M], even[M], odd[M]; // even/odd: outputs of the latest even/odd step
        unrolled<M>([&](auto m) __attribute__((always_inline)) {
            for (size_t i = 0; i < 5; ++i)
                qc[m][i] = lanesOf(QuadCoefficient{}, m, [&](size_t k) { return c[5 * k + i]; });
            s1[m] = lanesOf(Quad{}, m, [&](size_t k) { return p.s1[k]; });
            s2[m] = lanesOf(Quad{}, m, [&](size_t k) { return p.s2[k]; });
            even[m] = lanesOf(Quad{}, m, [&](size_t k) { return p.out[k][0]; });
            odd[m] = lanesOf(Quad{}, m, [&](size_t k) { return p.out[k][1]; });
        });

        // One step s: older holds the outputs of step s − 2 and is replaced by those of step s.
        auto step = [&](size_t s, Quad(&older)[M]) __attribute__((always_inline)) {
            // The coefficients may have changed, as far as the compiler knows, so it reads them
            // from memory as operands each step rather than holding them in registers that the
            // delay values need.
            __asm__ volatile("" : : "r"(qc) : "memory");
            const Quad firstInput = Layout::firstInput(load(in, s), older[M - 1]);
            unrolled<M>([&](auto r) __attribute__((always_inline)) {
                constexpr size_t m = M - 1 - r; // last first: each reads the one before it
                Quad v;
                if constexpr (m == 0)
                    v = firstInput;
                else
                    v = older[m - 1];
                older[m] = sectionStep(Form{}, qc[m], s1[m], s2[m], v);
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

// Groups of up to four sections keep the steady state Pairs, two sections to a register, which
// serves them as fast (real sections) or faster (complex ones); longer ones go four lanes to a
// register.
template <class Pairs>
struct QuadPastFour {
    template <class Form, size_t K, class Value, class Coefficient, class Source, class Sink>
    static void run(const Coefficient* c, Pipeline<K, Value>& p, Source in, Sink out,
                    size_t first, size_t n)
    {
        if constexpr (K <= 4)
            Pairs::template run<Form, K>(c, p, in, out, first, n);
        else
            QuadSteadyState<Interleaved>::template run<Form, K>(c, p, in, out, first, n);
    }
};

// The group kinds of cascadeColumn where AVX is there: real sections, the two planes through real
// sections, complex sections.
using QuadGroups = TwoApartGroups<QuadPastFour<PairedSteadyState>>;
using PlaneQuadGroups = TwoApartGroups<QuadSteadyState<PlaneInterleaved>>;
using ComplexQuadGroups = TwoApartGroups<QuadPastFour<WideSteadyState>>;

} // namespace TARQUEN_ISA

#endif

#endif
