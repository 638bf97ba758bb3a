// Two doubles side by side, the lanes of one 128-bit value (Pair), and the few operations the
// kernels do on them besides arithmetic (orderedInstructions.h): made from two doubles or one,
// either lane read, lanes taken from two values, loads and stores. Lane 0 is the low lane, lane 1
// the high lane.
// x86-64: an SSE2 register (__m128d), which the AVX path also uses for its halves.
#ifndef TARQUEN_KERNELS_PATHS_X86_PAIRLANES_H
#define TARQUEN_KERNELS_PATHS_X86_PAIRLANES_H

#include <emmintrin.h>

#include "../isa.h"

// Each as the intrinsic it stands for: inlined always, so that the kernels compile as if written
// with the intrinsics themselves.
#define TARQUEN_LANE __attribute__((always_inline))

namespace TARQUEN_ISA {

using Pair = __m128d;

// The arguments by reference, so that they are read where the intrinsic reads them: the code is
// then the intrinsics' own, instruction for instruction, in every kernel.
TARQUEN_LANE inline Pair pairOf(const double& low, const double& high)
{
    return _mm_set_pd(high, low);
}
TARQUEN_LANE inline Pair bothLanes(const double& v) { return _mm_set1_pd(v); }
TARQUEN_LANE inline Pair lowOnly(const double& v) { return _mm_set_sd(v); } // the high lane +0
TARQUEN_LANE inline Pair zeroPair() { return _mm_setzero_pd(); }
TARQUEN_LANE inline double lowOf(const Pair& v) { return _mm_cvtsd_f64(v); }
TARQUEN_LANE inline double highOf(const Pair& v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
// (a0, b0), (a1, b1), (a1, b0) and (v1, v0), lane 0 first.
TARQUEN_LANE inline Pair lowsOf(const Pair& a, const Pair& b) { return _mm_unpacklo_pd(a, b); }
TARQUEN_LANE inline Pair highsOf(const Pair& a, const Pair& b) { return _mm_unpackhi_pd(a, b); }
TARQUEN_LANE inline Pair highThenLow(const Pair& a, const Pair& b)
{
    return _mm_shuffle_pd(a, b, 1);
}
TARQUEN_LANE inline Pair swappedLanes(const Pair& v) { return _mm_shuffle_pd(v, v, 1); }
TARQUEN_LANE inline Pair loadLanes(const double* p) { return _mm_loadu_pd(p); }
TARQUEN_LANE inline void storeLanes(double* p, const Pair& v) { _mm_storeu_pd(p, v); }
TARQUEN_LANE inline Pair loadLow(const double* p) { return _mm_load_sd(p); } // the high lane +0
TARQUEN_LANE inline void storeLow(double* p, const Pair& v) { _mm_store_sd(p, v); }
TARQUEN_LANE inline void storeHigh(double* p, const Pair& v) { _mm_storeh_pd(p, v); }

} // namespace TARQUEN_ISA

#undef TARQUEN_LANE

#endif
