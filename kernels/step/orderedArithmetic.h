// The arithmetic of the recurrence, one instruction an operation with its operands in a fixed
// order. Where both operands of an operation are NaN, the processor gives the first one's NaN (sign
// and payload); a compiler takes + and · as commutative and orders their operands as suits its
// registers, differently in each arrangement of the sections, so NaN results would differ between
// paths and call sizes. Written this way, every path gives every NaN the same bits:
// - sum(a, b) = a + b, with a first; difference(a, b) = a − b;
// - product(c, s) = s·c, the value s first and the coefficient c second: where both are NaN (a NaN
//   coefficient, a NaN value), the value's NaN comes out, on every path.
// Finite results are the same whichever the order: each operation is still rounded on its own.
#ifndef TARQUEN_KERNELS_ORDEREDARITHMETIC_H
#define TARQUEN_KERNELS_ORDEREDARITHMETIC_H

#include "../paths/isa.h"
#include "pathLanes.h"

namespace TARQUEN_ISA {

template <class Lanes>
__attribute__((always_inline)) inline Lanes sum(Lanes a, Lanes b)
{
    return orderedAdd(a, b);
}
template <class Lanes>
__attribute__((always_inline)) inline Lanes difference(Lanes a, Lanes b)
{
    return orderedSubtract(a, b);
}
template <class Lanes>
__attribute__((always_inline)) inline Lanes product(Lanes c, Lanes s)
{
    return orderedMultiply(s, c);
}

} // namespace TARQUEN_ISA

#endif
