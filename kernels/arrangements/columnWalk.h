// The order in which the inner kernels (filter.h) visit a layout. Contiguous columns
// (rowStride 1) go whole, one after the other. Columns whose samples lie apart, as in row-major
// data, go a tile of rows at a time, every column's piece of one tile before the next tile: the
// columns' samples of a row share cache lines, which are then read from memory once rather than
// once for each column. The state each column keeps from one piece to the next makes the pieces
// give the bits of one whole column.
#ifndef TARQUEN_KERNELS_COLUMNWALK_H
#define TARQUEN_KERNELS_COLUMNWALK_H

#include <cstddef>

#include "../paths/isa.h"
#include "laneAccess.h"

namespace TARQUEN_ISA {

constexpr size_t stridedTileRows = 4096;

// column(step, offset, j, n): n rows of column j, the first of them at offset from each plane's
// pointer and the others step apart.
template <class Column>
inline void walkColumns(size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                        Column&& column)
{
    if (rowStride == 1) {
        for (size_t j = 0; j < columns; ++j)
            column(Contiguous{}, ptrdiff_t(j) * columnStride, j, rows);
        return;
    }
    const size_t tile = columns > 1 ? stridedTileRows : rows;
    for (size_t first = 0; first < rows; first += tile) {
        const size_t n = rows - first < tile ? rows - first : tile;
        for (size_t j = 0; j < columns; ++j)
            column(Strided{rowStride}, ptrdiff_t(first) * rowStride + ptrdiff_t(j) * columnStride,
                   j, n);
    }
}

} // namespace TARQUEN_ISA

#endif
