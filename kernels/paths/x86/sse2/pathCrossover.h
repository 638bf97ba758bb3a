// The sse2 path's crossovers (../../../arrangements/laneCrossover.h), two columns to a register.
// Measured 2027-01-03 17:20 UTC on one pinned core of an AMD EPYC (a shared machine), after the
// registers of columns in flight through one or two sections, by
//
//     laneCrossover --path sse2 --form direct|transposed --rows 8,16,32,...,65536
//                   --sections 1,2,...,16 --ns
//
// (docs/kernels.md), two runs: a section count takes the lanes over a range of rows where the
// geometric mean of its ratios there is above 1, and a range ends where that choice would be
// more than 5% slower at one of its row counts. The lanes go in passes of up to four sections,
// and a cascade whose last pass is short (five, six, nine sections) loses to the columns one at
// a time in all but short columns, where a count of whole passes wins again; split data, whose
// columns one at a time already fill both lanes, wins in the lanes through few sections; complex
// data nearly everywhere. A form with no table of its own takes the direct form's.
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
        {anyRows, upTo(16) & ~at(5, 6), upTo(16)}};
    static constexpr LanesFaster split[] = {
        {64, upTo(16) & ~at(5, 6, 9), upTo(16) & ~at(5, 6, 9)},
        {32768, upTo(2) | at(8, 12, 16), upTo(16) & ~at(5, 6, 9, 13)},
        {anyRows, upTo(2) | at(8, 12, 16), upTo(16) & ~at(9, 13)}};
    static constexpr LanesFaster complex[] = {
        {8192, upTo(16), upTo(16)},
        {anyRows, upTo(16), upTo(16) & ~at(3, 5)}};
};
template <>
struct Crossover<TransposedForm> {
    static constexpr LanesFaster real[] = {
        {32, upTo(16), upTo(16)},
        {64, upTo(16) & ~at(5, 6), upTo(16) & ~at(5)},
        {512, upTo(16) & ~at(5, 6, 9, 10), upTo(16) & ~at(5, 6, 9)},
        {anyRows, upTo(4) | at(7, 8, 13, 14, 15, 16), upTo(4) | at(7, 8, 13, 14, 15, 16)}};
    static constexpr LanesFaster split[] = {
        {16, upTo(16) & ~at(5, 6, 9, 10, 13), upTo(16) & ~at(5, 6, 9, 13)},
        {512, upTo(2) | at(4, 8, 12, 16), upTo(4) | at(8, 12, 16)},
        {anyRows, upTo(2) | at(4), upTo(4) | at(8, 12)}};
    static constexpr LanesFaster complex[] = {
        {16384, upTo(16), upTo(16)},
        {anyRows, upTo(16), upTo(16) & ~at(3)}};
};

} // namespace TARQUEN_ISA

#endif
