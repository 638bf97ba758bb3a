// One column through the whole cascade. Up to maxGroup sections run as one group straight
// from the data to the result. A longer cascade is cut into groups of at most longGroup sections
// (maxGroup unless the kind of group says otherwise), of as even a size as can be, and
// the column is taken a block of rows at a time: the first group reads the block from the data,
// every group passes it on through a buffer of blockRows samples, the last writes the result. Each
// group keeps its delay values in the state block between blocks. Where groups run a register of
// granule sections at a time, sizes are whole registers as far as the cascade allows.
#ifndef TARQUEN_KERNELS_CASCADECOLUMN_H
#define TARQUEN_KERNELS_CASCADECOLUMN_H

#include <cstddef>

#include "../paths/isa.h"
#include "laneAccess.h"

namespace TARQUEN_ISA {

// Groups::run<Form, size> for a group size known only at run time, 1 .. maxGroup.
template <class Form, class Groups, size_t maxGroup, class Value, class Sections, class State,
          class Source, class Sink>
inline void groupOf(size_t size, Sections sections, State state, Source in, Sink out, size_t n)
{
    if constexpr (maxGroup > 1) {
        if (size < maxGroup) {
            groupOf<Form, Groups, maxGroup - 1, Value>(size, sections, state, in, out, n);
            return;
        }
    }
    Groups::template run<Form, maxGroup, Value>(sections, state, in, out, n);
}

template <class Form, class Groups, size_t maxGroup, class Value, size_t granule = 1,
          size_t longGroup = maxGroup, class Sections, class State, class Source, class Sink,
          class Buffer>
void cascadeColumn(Sections sections, State state, Source in, Sink out, size_t rows,
                   size_t sectionCount, Buffer buffer, size_t blockRows)
{
    static_assert(longGroup <= maxGroup);
    if (sectionCount <= maxGroup) {
        groupOf<Form, Groups, maxGroup, Value>(sectionCount, sections, state, in, out, rows);
        return;
    }
    const size_t groups = (sectionCount + longGroup - 1) / longGroup;
    const size_t units = (sectionCount + granule - 1) / granule;
    const size_t smaller = units / groups, larger = units % groups;
    for (size_t first = 0; first < rows; first += blockRows) {
        const size_t n = rows - first < blockRows ? rows - first : blockRows;
        size_t section = 0;
        for (size_t g = 0; g < groups; ++g) {
            const size_t wanted = granule * (smaller + (g < larger ? 1 : 0));
            const size_t size = wanted < sectionCount - section ? wanted : sectionCount - section;
            const Sections s = from(sections, section);
            const State st = from(state, section);
            if (g == 0)
                groupOf<Form, Groups, maxGroup, Value>(size, s, st, from(in, first), buffer, n);
            else if (g + 1 < groups)
                groupOf<Form, Groups, maxGroup, Value>(size, s, st, buffer, buffer, n);
            else
                groupOf<Form, Groups, maxGroup, Value>(size, s, st, buffer, from(out, first), n);
            section += size;
        }
    }
}

} // namespace TARQUEN_ISA

#endif
