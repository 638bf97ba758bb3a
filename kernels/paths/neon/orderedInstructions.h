// aarch64's ordered operations (../../step/orderedArithmetic.h): one NEON instruction each, with
// the operands in the order written.
#ifndef TARQUEN_KERNELS_PATHS_NEON_ORDEREDINSTRUCTIONS_H
#define TARQUEN_KERNELS_PATHS_NEON_ORDEREDINSTRUCTIONS_H

#include "../isa.h"
#include "pairLanes.h"

// Three operands: the result, then the first and second operands. Where both are NaN, the
// processor gives the first one's, as x86-64 does.
#define TARQUEN_ORDERED(name, Type, instruction, operands)                                        \
    __attribute__((always_inline)) inline Type name(Type a, Type b)                               \
    {                                                                                             \
        Type r;                                                                                   \
        __asm__(instruction " " operands : "=w"(r) : "w"(a), "w"(b));                             \
        return r;                                                                                 \
    }
#define TARQUEN_ORDERED_OPERATIONS(Type, operands)                                                \
    TARQUEN_ORDERED(orderedAdd, Type, "fadd", operands)                                           \
    TARQUEN_ORDERED(orderedSubtract, Type, "fsub", operands)                                      \
    TARQUEN_ORDERED(orderedMultiply, Type, "fmul", operands)

namespace TARQUEN_ISA {

// Where x86-64 holds a value in a register for its next uses; here there is nothing to do
// (no memory operands: a value used twice is read once already).
template <class Type>
__attribute__((always_inline)) inline Type inRegister(Type v)
{
    return v;
}

TARQUEN_ORDERED_OPERATIONS(double, "%d0, %d1, %d2")
TARQUEN_ORDERED_OPERATIONS(float64x2_t, "%0.2d, %1.2d, %2.2d")

} // namespace TARQUEN_ISA

#undef TARQUEN_ORDERED_OPERATIONS
#undef TARQUEN_ORDERED

#endif
