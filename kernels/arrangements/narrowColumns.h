// The narrow lanes (narrowLanes.h) for two or three columns over the caller's layout and state,
// in each form: what the inner kernels take there after their whole registers of columns.
#ifndef TARQUEN_KERNELS_NARROWCOLUMNS_H
#define TARQUEN_KERNELS_NARROWCOLUMNS_H

#include <cstddef>
#include <type_traits>

#include "../paths/isa.h"
#include "laneTiles.h"
#include "../step/sectionForms.h"

namespace TARQUEN_ISA {

// The most sections a cascade of narrow lanes takes (the blocks of their state on the stack).
constexpr size_t narrowUpTo = 8;
// Columns of up to this many rows, as in real-time blocks, pay the columns one at a time their
// pipeline's fill and drain for few rows, so that two narrow columns are faster there up to
// narrowUpTo sections.
constexpr size_t shortRows = 256;

// Whether two real columns go two sections to a register (pairedSectionLanes.h) rather than in
// one register with two lanes idle: on AVX, in the transposed form, whose output is two
// operations from its input, so that the shuffle of each register's output into its own input the
// step after adds little to a step. In the direct form the output is five operations from the
// input, and the pairs were slower than the idle lanes (0.47 against 0.38 ns a sample-section at
// four sections).
template <class Form>
constexpr bool pairedSections = TARQUEN_WIDE_LANES && std::is_same_v<Form, TransposedForm>;

// How many of the last columns go in narrow lanes, where inLanes columns go in whole registers
// and each column has `planes` planes (2 for split data): the two or three left over, or on a
// path of two lanes the one left over and the register of two before it; none where the cascade
// is too long for them to be faster than the columns one at a time with their sections in lanes.
// Measured: in one register, up to eight sections (two real columns of more than shortRows rows
// in the direct form, two lanes idle, up to four); in two registers or more, whose passes take at
// most two sections, up to four on AVX and two on SSE2. The whole registers are then
// min(inLanes, columns − narrow).
template <class Form>
size_t narrowColumns(size_t columns, size_t inLanes, size_t sectionCount, size_t rows,
                     size_t planes)
{
    const size_t left = columns - inLanes;
    const size_t narrow = left == 2 || left == 3 ? left
                          : laneWidth == 2 && left == 1 && columns >= 3 ? 3
                                                                       : 0;
    const size_t registers = (planes * narrow + laneWidth - 1) / laneWidth;
    const size_t upTo = registers > 1 ? (laneWidth == 2 ? 2 : 4)
                        : narrow == 2 && !pairedSections<Form> && rows > shortRows ? 4
                                                                                   : narrowUpTo;
    return sectionCount <= upTo ? narrow : 0;
}

// columns is 2 or 3 (narrowColumns), the data and state as filterReal and filterSplit take them,
// from the first narrow column.
template <class Form>
void narrowCascadeReal(const double* sections, size_t sectionCount, const double* x, double* y,
                       size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                       double* state);
template <class Form>
void narrowCascadeSplit(const double* sections, size_t sectionCount, const double* xRe,
                        const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                        ptrdiff_t rowStride, ptrdiff_t columnStride, double* stateRe,
                        double* stateIm);

} // namespace TARQUEN_ISA

#endif
