// The portable path's lanes: pairs of plain doubles and the ordered operations in plain C++.
#ifndef TARQUEN_KERNELS_PATHS_PORTABLE_PATHLANES_H
#define TARQUEN_KERNELS_PATHS_PORTABLE_PATHLANES_H

#include "orderedInstructions.h"
#include "pairLanes.h"

// Whether the path has registers of four doubles (__m256d), which the arrangements then use.
#define TARQUEN_WIDE_LANES 0
// Whether a lone double is better held in the low lane of a pair (the high lane zero): where the
// compilers copy a scalar double with a merging move that the processor executes, one cycle more
// on the recurrence's chain, while a whole register's copy is renamed away.
#define TARQUEN_HOLD_SCALARS_IN_PAIRS 0

#endif
