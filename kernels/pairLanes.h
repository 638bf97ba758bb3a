// Two doubles side by side, the lanes of one 128-bit value (Pair), and the few operations the
// kernels do on them besides arithmetic (orderedArithmetic.h): made from two doubles or one,
// either lane read, lanes taken from two values, loads and stores. One implementation for each
// kind of machine, chosen by the compiler's target:
// - x86-64: an SSE2 register (__m128d), which the AVX path also uses for its halves;
// - aarch64: a NEON register (float64x2_t), baseline on every aarch64 processor;
// - any other machine: a plain struct of two doubles, each operation written out lane by lane.
// Lane 0 is the low lane, lane 1 the high lane.
#ifndef TARQUEN_KERNELS_PAIRLANES_H
#define TARQUEN_KERNELS_PAIRLANES_H

#if defined(__x86_64__)
#define TARQUEN_LANES_SSE2 1
#define TARQUEN_LANES_NEON 0
#include <emmintrin.h>
#elif defined(__aarch64__)
#define TARQUEN_LANES_SSE2 0
#define TARQUEN_LANES_NEON 1
#include <arm_neon.h>
#else
#define TARQUEN_LANES_SSE2 0
#define TARQUEN_LANES_NEON 0
#endif

#include "isa.h"

// Each as the intrinsic it stands for: inlined always, so that the kernels compile as if written
// with the intrinsics themselves.
#define TARQUEN_LANE __attribute__((always_inline))

namespace TARQUEN_ISA {

#if TARQUEN_LANES_SSE2

using Pair = __m128d;

TARQUEN_LANE inline Pair pairOf(double low, double high) { return _mm_set_pd(high, low); }
TARQUEN_LANE inline Pair bothLanes(double v) { return _mm_set1_pd(v); }
TARQUEN_LANE inline Pair lowOnly(double v) { return _mm_set_sd(v); } // the high lane +0
TARQUEN_LANE inline Pair zeroPair() { return _mm_setzero_pd(); }
TARQUEN_LANE inline double lowOf(Pair v) { return _mm_cvtsd_f64(v); }
TARQUEN_LANE inline double highOf(Pair v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
TARQUEN_LANE inline Pair lowsOf(Pair a, Pair b) { return _mm_unpacklo_pd(a, b); }    // (a0, b0)
TARQUEN_LANE inline Pair highsOf(Pair a, Pair b) { return _mm_unpackhi_pd(a, b); }   // (a1, b1)
TARQUEN_LANE inline Pair highThenLow(Pair a, Pair b) { return _mm_shuffle_pd(a, b, 1); } // (a1, b0)
TARQUEN_LANE inline Pair swappedLanes(Pair v) { return _mm_shuffle_pd(v, v, 1); }      // (v1, v0)
TARQUEN_LANE inline Pair loadLanes(const double* p) { return _mm_loadu_pd(p); }
TARQUEN_LANE inline void storeLanes(double* p, Pair v) { _mm_storeu_pd(p, v); }
TARQUEN_LANE inline Pair loadLow(const double* p) { return _mm_load_sd(p); } // the high lane +0
TARQUEN_LANE inline void storeLow(double* p, Pair v) { _mm_store_sd(p, v); }
TARQUEN_LANE inline void storeHigh(double* p, Pair v) { _mm_storeh_pd(p, v); }

#elif TARQUEN_LANES_NEON

using Pair = float64x2_t;

TARQUEN_LANE inline Pair pairOf(double low, double high) { return vcombine_f64(vdup_n_f64(low), vdup_n_f64(high)); }
TARQUEN_LANE inline Pair bothLanes(double v) { return vdupq_n_f64(v); }
TARQUEN_LANE inline Pair zeroPair() { return vdupq_n_f64(0.0); }
TARQUEN_LANE inline Pair lowOnly(double v) { return vsetq_lane_f64(v, zeroPair(), 0); }
TARQUEN_LANE inline double lowOf(Pair v) { return vgetq_lane_f64(v, 0); }
TARQUEN_LANE inline double highOf(Pair v) { return vgetq_lane_f64(v, 1); }
TARQUEN_LANE inline Pair lowsOf(Pair a, Pair b) { return vzip1q_f64(a, b); }
TARQUEN_LANE inline Pair highsOf(Pair a, Pair b) { return vzip2q_f64(a, b); }
TARQUEN_LANE inline Pair highThenLow(Pair a, Pair b) { return vextq_f64(a, b, 1); }
TARQUEN_LANE inline Pair swappedLanes(Pair v) { return vextq_f64(v, v, 1); }
TARQUEN_LANE inline Pair loadLanes(const double* p) { return vld1q_f64(p); }
TARQUEN_LANE inline void storeLanes(double* p, Pair v) { vst1q_f64(p, v); }
TARQUEN_LANE inline Pair loadLow(const double* p) { return lowOnly(*p); }
TARQUEN_LANE inline void storeLow(double* p, Pair v) { vst1q_lane_f64(p, v, 0); }
TARQUEN_LANE inline void storeHigh(double* p, Pair v) { vst1q_lane_f64(p, v, 1); }

#else

struct Pair {
    double low, high;
};

TARQUEN_LANE inline Pair pairOf(double low, double high) { return {low, high}; }
TARQUEN_LANE inline Pair bothLanes(double v) { return {v, v}; }
TARQUEN_LANE inline Pair lowOnly(double v) { return {v, 0.0}; }
TARQUEN_LANE inline Pair zeroPair() { return {0.0, 0.0}; }
TARQUEN_LANE inline double lowOf(Pair v) { return v.low; }
TARQUEN_LANE inline double highOf(Pair v) { return v.high; }
TARQUEN_LANE inline Pair lowsOf(Pair a, Pair b) { return {a.low, b.low}; }
TARQUEN_LANE inline Pair highsOf(Pair a, Pair b) { return {a.high, b.high}; }
TARQUEN_LANE inline Pair highThenLow(Pair a, Pair b) { return {a.high, b.low}; }
TARQUEN_LANE inline Pair swappedLanes(Pair v) { return {v.high, v.low}; }
TARQUEN_LANE inline Pair loadLanes(const double* p) { return {p[0], p[1]}; }
TARQUEN_LANE inline void storeLanes(double* p, Pair v)
{
    p[0] = v.low;
    p[1] = v.high;
}
TARQUEN_LANE inline Pair loadLow(const double* p) { return {*p, 0.0}; }
TARQUEN_LANE inline void storeLow(double* p, Pair v) { *p = v.low; }
TARQUEN_LANE inline void storeHigh(double* p, Pair v) { *p = v.high; }

#endif

} // namespace TARQUEN_ISA

#undef TARQUEN_LANE

#endif
