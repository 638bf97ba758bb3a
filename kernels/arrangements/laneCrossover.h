// How a path says where whole registers of columns are faster in the lanes (columnLanes.h) than
// their columns one at a time with their sections in lanes: for each form and kind a table,
// Crossover<Form>::real, ::split and ::complex of the path's pathCrossover.h, row by row the
// section counts at which the lanes win, for columns of up to rowsUpTo rows, with each column's
// rows adjacent or strided. The counts are a set rather than a limit: a pass of up to four
// sections followed by a short one (five or six sections) can lose where eight win again.
#ifndef TARQUEN_KERNELS_LANECROSSOVER_H
#define TARQUEN_KERNELS_LANECROSSOVER_H

#include <cstddef>

#include "../paths/isa.h"

namespace TARQUEN_ISA {

// A set of section counts, 1 to maxCrossoverSections: count L is bit L − 1. Longer cascades go
// one column at a time.
using SectionCounts = unsigned;
constexpr size_t maxCrossoverSections = 16;

// The counts 1 to n.
constexpr SectionCounts upTo(size_t n)
{
    return n >= maxCrossoverSections ? (SectionCounts(1) << maxCrossoverSections) - 1
                                     : (SectionCounts(1) << n) - 1;
}
// The counts listed.
template <class... Counts>
constexpr SectionCounts at(Counts... counts)
{
    return ((SectionCounts(1) << (counts - 1)) | ... | SectionCounts(0));
}
constexpr bool contains(SectionCounts counts, size_t sectionCount)
{
    return sectionCount >= 1 && sectionCount <= maxCrossoverSections &&
           (counts >> (sectionCount - 1) & 1) != 0;
}

struct LanesFaster {
    size_t rowsUpTo;
    SectionCounts adjacentRows, stridedRows;
};
constexpr size_t anyRows = ~size_t(0);

} // namespace TARQUEN_ISA

#endif
