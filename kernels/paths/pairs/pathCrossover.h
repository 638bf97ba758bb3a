// The crossovers (../../arrangements/laneCrossover.h) of the paths with two doubles to a register,
// sse2, neon and portable, measured on sse2 (docs/kernels.md): real and split sections gain less
// from the lanes than on AVX, and complex ones, whose columns one at a time run in groups of at
// most three, more (both forms). A short column pays a column's fixed cost (filling and draining
// its groups' pipeline) for few rows, so short columns go in lanes through longer cascades, in
// passes of up to four sections.
#ifndef TARQUEN_KERNELS_PATHS_PAIRS_PATHCROSSOVER_H
#define TARQUEN_KERNELS_PATHS_PAIRS_PATHCROSSOVER_H

#include "../../arrangements/laneCrossover.h"

namespace TARQUEN_ISA {

constexpr size_t maxRealPass = 4, maxComplexPass = 2;

template <class Form>
struct Crossover {
    static constexpr LanesFaster real[] = {{16, 16, 16}, {64, 4, 16}, {anyRows, 3, 4}};
    static constexpr LanesFaster split[] = {{16, 1, 16}, {64, 1, 4}, {anyRows, 1, 1}};
    static constexpr LanesFaster complex[] = {{256, 16, 16}, {anyRows, 16, 1}};
};

} // namespace TARQUEN_ISA

#endif
