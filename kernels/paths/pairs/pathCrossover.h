// The crossovers (../../arrangements/laneCrossover.h) of neon and portable, the paths with two
// doubles to a register that have no table of their own, measured on sse2 before its own table
// (../x86/sse2/pathCrossover.h) and not since (neither can be timed on the machines that tuned
// them): real and split sections gain less from the lanes than on AVX, and complex ones, whose
// columns one at a time run in groups of at most three, more (both forms). A short column pays a
// column's fixed cost (filling and draining its groups' pipeline) for few rows, so short columns
// go in lanes through longer cascades, in passes of up to four sections.
#ifndef TARQUEN_KERNELS_PATHS_PAIRS_PATHCROSSOVER_H
#define TARQUEN_KERNELS_PATHS_PAIRS_PATHCROSSOVER_H

#include "../../arrangements/laneCrossover.h"

namespace TARQUEN_ISA {

constexpr size_t maxRealPass = 4, maxComplexPass = 2;

template <class Form>
struct Crossover {
    static constexpr LanesFaster real[] = {
        {16, upTo(16), upTo(16)}, {64, upTo(4), upTo(16)}, {anyRows, upTo(3), upTo(4)}};
    static constexpr LanesFaster split[] = {
        {16, upTo(1), upTo(16)}, {64, upTo(1), upTo(4)}, {anyRows, upTo(1), upTo(1)}};
    static constexpr LanesFaster complex[] = {
        {256, upTo(16), upTo(16)}, {anyRows, upTo(16), upTo(1)}};
};

} // namespace TARQUEN_ISA

#endif
