// How a path says where whole registers of columns are faster in the lanes (columnLanes.h) than
// their columns one at a time with their sections in lanes: for each form and kind a table,
// Crossover<Form>::real, ::split and ::complex of the path's pathCrossover.h, row by row the most
// sections up to which the lanes win, for columns of up to rowsUpTo rows, with each column's rows
// adjacent or strided.
#ifndef TARQUEN_KERNELS_LANECROSSOVER_H
#define TARQUEN_KERNELS_LANECROSSOVER_H

#include <cstddef>

#include "../paths/isa.h"

namespace TARQUEN_ISA {

struct LanesFaster {
    size_t rowsUpTo, adjacentRows, stridedRows;
};
constexpr size_t anyRows = ~size_t(0);

} // namespace TARQUEN_ISA

#endif
