// The sse2 path's crossovers (../../../arrangements/laneCrossover.h), two columns to a register.
// Measured 2027-01-03 17:12-17:40 UTC, after the registers of columns in flight through one or
// two sections, on one pinned core of an AMD EPYC shared with other builds, by
//
//     laneCrossover --path sse2 --form direct|transposed --sections 1,2,...,16 --ns
//
// (docs/kernels.md) in four runs: --rows 8,16,32,...,65536 twice (15 rounds at L = 1-6, 8, 10,
// 12, 16, then 11 rounds at all), --rows 24,100,384,1500,6000,24000,50000 (11 rounds), and
// complex data again at 16384 to 65536 rows (21 rounds). A section count takes the lanes over a
// range of rows where the geometric mean of its ratios over the runs there is above 1, and a
// range ends where that one choice would be more than 5% slower than the other way at one of its
// row counts (15% for complex data, whose long columns, out of the cache, differ by that much
// from run to run).
// The lanes go in passes of up to four sections, and a cascade whose last pass is short (five,
// six, nine sections) loses to the columns one at a time in all but short columns, where a count
// of whole passes wins again; split data, whose columns one at a time already fill both lanes,
// wins in the lanes through few sections or whole passes; complex data nearly everywhere. A form
// with no table of its own takes the direct form's.
#ifndef TARQUEN_KERNELS_PATHS_X86_SSE2_PATHCROSSOVER_H
#define TARQUEN_KERNELS_PATHS_X86_SSE2_PATHCROSSOVER_H

#include "../../../arrangements/laneCrossover.h"
#include "../../../step/sectionForms.h"

namespace TARQUEN_ISA {

constexpr size_t maxRealPass = 4, maxComplexPass = 2;

template <class Form>
struct Crossover {
    static constexpr LanesFaster real[] = {
        {64, upTo(16), upTo(16)},
        {256, upTo(16) & ~at(5), upTo(16)},
        {anyRows, upTo(16) & ~at(5, 6), upTo(16)}};
    static constexpr LanesFaster split[] = {
        {100, upTo(16) & ~at(5, 6, 9), upTo(16) & ~at(5, 6, 9)},
        {16384, upTo(2) | at(8, 12, 16), upTo(16) & ~at(5, 6, 9, 13)},
        {50000, upTo(2) | at(8, 12, 16), upTo(16) & ~at(6, 9, 10, 13, 14)},
        {anyRows, upTo(2) | at(8, 12, 16), upTo(16) & ~at(9, 13)}};
    static constexpr LanesFaster complex[] = {
        {24000, upTo(16), upTo(16)},
        {anyRows, upTo(16), upTo(16) & ~at(3, 5)}};
};
template <>
struct Crossover<TransposedForm> {
    static constexpr LanesFaster real[] = {
        {32, upTo(16), upTo(16)},
        {64, upTo(16) & ~at(5, 6), upTo(16) & ~at(5)},
        {256, upTo(16) & ~at(5, 6), upTo(16) & ~at(5, 6)},
        {anyRows, upTo(4) | at(7, 8, 13, 14, 15, 16), upTo(16) & ~at(5, 6, 9, 10, 11)}};
    static constexpr LanesFaster split[] = {
        {16, upTo(16) & ~at(5, 6, 9, 10, 13), upTo(16) & ~at(5, 6, 9, 13)},
        {24, upTo(16) & ~at(5, 6, 7, 9, 10, 13), upTo(4) | at(8, 11, 12, 15, 16)},
        {64, upTo(4) | at(8, 12, 16), upTo(4) | at(8, 12, 16)},
        {anyRows, upTo(2) | at(4), upTo(4) | at(8, 12)}};
    static constexpr LanesFaster complex[] = {{anyRows, upTo(16), upTo(16)}};
};

} // namespace TARQUEN_ISA

#endif
