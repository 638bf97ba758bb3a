// The avx path's crossovers (../../../arrangements/laneCrossover.h), four columns to a register.
// Measured 2027-01-03 17:20 UTC on one pinned core of an AMD EPYC (a shared machine), after the
// registers of columns in flight through one or two sections, by
//
//     laneCrossover --path avx --form direct|transposed --rows 8,16,32,...,65536
//                   --sections 1,2,...,16 --ns
//
// (docs/kernels.md), two runs: a section count takes the lanes over a range of rows where the
// geometric mean of its ratios there is above 1, and a range ends where that choice would be
// more than 5% slower at one of its row counts. Real sections win in the lanes at every shape;
// split ones lose only at five and six sections (a pass of four and a short one) in long columns
// of adjacent rows, and complex ones, which go in passes of two, lose in long columns at some
// counts, mostly multiples of four, where the data no longer stays in the cache. A form with no
// table of its own takes the direct form's.
#ifndef TARQUEN_KERNELS_PATHS_X86_AVX_PATHCROSSOVER_H
#define TARQUEN_KERNELS_PATHS_X86_AVX_PATHCROSSOVER_H

#include "../../../arrangements/laneCrossover.h"
#include "../../../step/sectionForms.h"

namespace TARQUEN_ISA {

constexpr size_t maxRealPass = 4, maxComplexPass = 2;

template <class Form>
struct Crossover {
    static constexpr LanesFaster real[] = {{anyRows, upTo(16), upTo(16)}};
    static constexpr LanesFaster split[] = {
        {1024, upTo(16), upTo(16)},
        {anyRows, upTo(16) & ~at(5, 6), upTo(16)}};
    static constexpr LanesFaster complex[] = {
        {8192, upTo(16), upTo(16)},
        {anyRows, upTo(16) & ~at(3, 4, 7, 8, 12, 16), upTo(16) & ~at(4, 6, 8, 12, 14, 16)}};
};
template <>
struct Crossover<TransposedForm> {
    static constexpr LanesFaster real[] = {{anyRows, upTo(16), upTo(16)}};
    static constexpr LanesFaster split[] = {
        {256, upTo(16), upTo(16)},
        {16384, upTo(16) & ~at(5, 6, 13), upTo(16)},
        {anyRows, upTo(16) & ~at(5, 6, 8, 13), upTo(16)}};
    static constexpr LanesFaster complex[] = {
        {8192, upTo(16), upTo(16)},
        {16384, upTo(16) & ~at(8), upTo(16) & ~at(4, 7, 8, 11, 12, 16)},
        {anyRows, upTo(16) & ~at(4, 8), upTo(3) | at(5, 9, 10, 13, 14)}};
};

} // namespace TARQUEN_ISA

#endif
