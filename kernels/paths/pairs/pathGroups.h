// The groups of sections for a column taken on its own (cascadeColumn.h) of the paths with two
// doubles to a register, sse2, neon and portable: which arrangement of sectionGroups.h, how many
// sections a group holds at most, in steps of how many, and the most for a group of a longer
// cascade.
#ifndef TARQUEN_KERNELS_PATHS_PAIRS_PATHGROUPS_H
#define TARQUEN_KERNELS_PATHS_PAIRS_PATHGROUPS_H

#include <cstddef>

#include "../../arrangements/sectionGroups.h"

namespace TARQUEN_ISA {

// Three pairs of sections, four registers each.
struct RealGroupSizes {
    using Groups = PairedGroups;
    static constexpr size_t maxGroup = 6, granule = 1, longGroup = maxGroup;
};
struct SplitGroupSizes {
    using Groups = LaneGroups;
    static constexpr size_t maxGroup = 4;
};
// A complex delay value in lanes takes two registers, itself and swapped.
struct ComplexGroupSizes {
    using Groups = LaneGroups;
    static constexpr size_t maxGroup = 3, granule = 1;
};

} // namespace TARQUEN_ISA

#endif
