// x86-64's ordered operations (../../step/orderedArithmetic.h): one SSE2 instruction each, or on
// the AVX path its three-operand VEX form, with the operands in the order written.
#ifndef TARQUEN_KERNELS_PATHS_X86_ORDEREDINSTRUCTIONS_H
#define TARQUEN_KERNELS_PATHS_X86_ORDEREDINSTRUCTIONS_H

#include "../isa.h"
#include "pairLanes.h"
#if defined(TARQUEN_PATH_AVX)
#include <immintrin.h>
#endif

// The second operand may be a memory operand, except with Clang, which would then put every such
// operand in memory.
#ifdef __clang__
#define TARQUEN_SECOND_OPERAND "x"
#else
#define TARQUEN_SECOND_OPERAND "xm"
#endif

#if defined(TARQUEN_PATH_AVX)
// Three operands: the result, then the first and second operands (in AT&T order, reversed).
#define TARQUEN_ORDERED(name, Type, instruction)                                                  \
    __attribute__((always_inline)) inline Type name(Type a, Type b)                               \
    {                                                                                             \
        Type r;                                                                                   \
        __asm__(instruction " %2, %1, %0" : "=x"(r) : "x"(a), TARQUEN_SECOND_OPERAND(b));         \
        return r;                                                                                 \
    }
#define TARQUEN_ORDERED_OPERATIONS(Type, suffix)                                                  \
    TARQUEN_ORDERED(orderedAdd, Type, "vadd" suffix)                                              \
    TARQUEN_ORDERED(orderedSubtract, Type, "vsub" suffix)                                         \
    TARQUEN_ORDERED(orderedMultiply, Type, "vmul" suffix)
#else
// Two operands: the first is also the result. A packed memory operand must be aligned, which an
// operand loaded from the caller's data need not be, so only the scalar one may be in memory.
#define TARQUEN_ORDERED(name, Type, instruction)                                                  \
    __attribute__((always_inline)) inline Type name(Type a, Type b)                               \
    {                                                                                             \
        if constexpr (sizeof(Type) == sizeof(double))                                             \
            __asm__(instruction " %1, %0" : "+x"(a) : TARQUEN_SECOND_OPERAND(b));                \
        else                                                                                      \
            __asm__(instruction " %1, %0" : "+x"(a) : "x"(b));                                   \
        return a;                                                                                 \
    }
#define TARQUEN_ORDERED_OPERATIONS(Type, suffix)                                                  \
    TARQUEN_ORDERED(orderedAdd, Type, "add" suffix)                                               \
    TARQUEN_ORDERED(orderedSubtract, Type, "sub" suffix)                                          \
    TARQUEN_ORDERED(orderedMultiply, Type, "mul" suffix)
#endif

namespace TARQUEN_ISA {

// v in a register from here on: what follows takes it from there, where the compiler would
// otherwise read it from memory again as the operand of each instruction that uses it.
template <class Type>
__attribute__((always_inline)) inline Type inRegister(Type v)
{
    __asm__("" : "+x"(v));
    return v;
}

TARQUEN_ORDERED_OPERATIONS(double, "sd")
TARQUEN_ORDERED_OPERATIONS(__m128d, "pd")
#if defined(TARQUEN_PATH_AVX)
TARQUEN_ORDERED_OPERATIONS(__m256d, "pd")
#endif

} // namespace TARQUEN_ISA

#undef TARQUEN_ORDERED_OPERATIONS
#undef TARQUEN_ORDERED
#undef TARQUEN_SECOND_OPERAND

#endif
