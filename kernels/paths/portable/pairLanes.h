// Two doubles side by side, the lanes of one 128-bit value (Pair), and the few operations the
// kernels do on them besides arithmetic (orderedInstructions.h): made from two doubles or one,
// either lane read, lanes taken from two values, loads and stores. Lane 0 is the low lane, lane 1
// the high lane.
// Any other machine: a plain struct of two doubles, each operation written out lane by lane.
#ifndef TARQUEN_KERNELS_PATHS_PORTABLE_PAIRLANES_H
#define TARQUEN_KERNELS_PATHS_PORTABLE_PAIRLANES_H


#include "../isa.h"

// Each as the intrinsic it stands for: inlined always, so that the kernels compile as if written
// with the intrinsics themselves.
#define TARQUEN_LANE __attribute__((always_inline))

namespace TARQUEN_ISA {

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

} // namespace TARQUEN_ISA

#undef TARQUEN_LANE

#endif
