// The avx path's crossovers (../../../arrangements/laneCrossover.h), four columns to a register.
// Measured 2027-01-03 17:12-17:40 UTC, after the registers of columns in flight through one or
// two sections, on one pinned core of an AMD EPYC shared with other builds, by
//
//     laneCrossover --path avx --form direct|transposed --sections 1,2,...,16 --ns
//
// (docs/kernels.md) in four runs: --rows 8,16,32,...,65536 twice (15 rounds at L = 1-6, 8, 10,
// 12, 16, then 11 rounds at all), --rows 24,100,384,1500,6000,24000,50000 (11 rounds), and
// complex data again at 16384 to 65536 rows (21 rounds). A section count takes the lanes over a
// range of rows where the geometric mean of its ratios over the runs there is above 1, and a
// range ends where that one choice would be more than 5% slower than the other way at one of its
// row counts (15% for complex data, whose long columns, out of the cache, differ by that much
// from run to run).
// Real sections win in the lanes at every shape; split ones lose only at five and six sections
// (a pass of four and a short one) in long columns of adjacent rows; complex ones, which go in
// passes of two, lose in columns of more than 8192 rows at some counts, mostly multiples of
// four. A form with no table of its own takes the direct form's.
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
        {24000, upTo(16) & ~at(4, 8, 12, 16), upTo(16) & ~at(4, 6, 8, 12, 16)},
        {anyRows, upTo(16) & ~at(3, 4, 7, 8, 12, 16), upTo(3) | at(5, 7, 9, 11, 13, 15)}};
};
template <>
struct Crossover<TransposedForm> {
    static constexpr LanesFaster real[] = {{anyRows, upTo(16), upTo(16)}};
    static constexpr LanesFaster split[] = {
        {256, upTo(16), upTo(16)},
        {32768, upTo(16) & ~at(5, 6, 13), upTo(16)},
        {anyRows, upTo(16) & ~at(5, 6, 8, 13, 15), upTo(16)}};
    static constexpr LanesFaster complex[] = {
        {8192, upTo(16), upTo(16)},
        {50000, upTo(16) & ~at(8), upTo(16) & ~at(3, 7, 8, 11, 15)},
        {anyRows, upTo(16) & ~at(3, 4, 8), upTo(6) | at(9, 10, 13, 14)}};
};

} // namespace TARQUEN_ISA

#endif
