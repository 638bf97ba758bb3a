// Two doubles side by side, the lanes of one 128-bit value (Pair), and the few operations the
// kernels do on them besides arithmetic (orderedInstructions.h): made from two doubles or one,
// either lane read, lanes taken from two values, loads and stores. Lane 0 is the low lane, lane 1
// the high lane.
// aarch64: a NEON register (float64x2_t), baseline on every aarch64 processor.
#ifndef TARQUEN_KERNELS_PATHS_NEON_PAIRLANES_H
#define TARQUEN_KERNELS_PATHS_NEON_PAIRLANES_H

#include <arm_neon.h>

#include "../isa.h"

// Each as the intrinsic it stands for: inlined always, so that the kernels compile as if written
// with the intrinsics themselves.
#define TARQUEN_LANE __attribute__((always_inline))

namespace TARQUEN_ISA {

using Pair = float64x2_t;

TARQUEN_LANE inline Pair pairOf(double low, double high)
{
    return vcombine_f64(vdup_n_f64(low), vdup_n_f64(high));
}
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

} // namespace TARQUEN_ISA

#undef TARQUEN_LANE

#endif
