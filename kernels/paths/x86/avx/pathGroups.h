// The avx path's groups of sections for a column taken on its own (cascadeColumn.h): which
// arrangement of sectionGroups.h and quadSteadyState.h, how many sections a group holds at most,
// in steps of how many, and the most for a group of a longer cascade.
#ifndef TARQUEN_KERNELS_PATHS_X86_AVX_PATHGROUPS_H
#define TARQUEN_KERNELS_PATHS_X86_AVX_PATHGROUPS_H

#include <cstddef>

#include "../../../arrangements/quadSteadyState.h"
#include "../../../arrangements/sectionGroups.h"

namespace TARQUEN_ISA {

// Up to four registers of four sections in one group. Four hold every delay value and output only
// with a few spills, so their step costs half again the step of three: 13 to 16 sections still
// run fastest as one group, but a longer cascade runs faster in groups of at most three registers.
struct RealGroupSizes {
    using Groups = QuadGroups;
    static constexpr size_t maxGroup = 16, granule = 4, longGroup = 12;
};
// Four registers of two sections' two planes.
struct SplitGroupSizes {
    using Groups = PlaneQuadGroups;
    static constexpr size_t maxGroup = 8;
};
// Groups of five or more keep four values' real parts in one register and their imaginary parts
// in another: two pairs of registers of four sections, eight registers each.
struct ComplexGroupSizes {
    using Groups = ComplexQuadGroups;
    static constexpr size_t maxGroup = 8, granule = 4;
};

} // namespace TARQUEN_ISA

#endif
