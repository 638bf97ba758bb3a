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

#include "isa.h"
#include "pairLanes.h"

#if TARQUEN_LANES_SSE2
#ifdef __AVX__
#include <immintrin.h>
#endif

// The second operand may be a memory operand, except with Clang, which would then put every such
// operand in memory.
#ifdef __clang__
#define TARQUEN_SECOND_OPERAND "x"
#else
#define TARQUEN_SECOND_OPERAND "xm"
#endif

#ifdef __AVX__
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

TARQUEN_ORDERED_OPERATIONS(double, "sd")
TARQUEN_ORDERED_OPERATIONS(__m128d, "pd")
#ifdef __AVX__
TARQUEN_ORDERED_OPERATIONS(__m256d, "pd")
#endif

} // namespace TARQUEN_ISA

#elif TARQUEN_LANES_NEON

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

TARQUEN_ORDERED_OPERATIONS(double, "%d0, %d1, %d2")
TARQUEN_ORDERED_OPERATIONS(float64x2_t, "%0.2d, %1.2d, %2.2d")

} // namespace TARQUEN_ISA

#else

// Plain C++, where the compiler may put either operand first and the processor may pick either
// NaN, or none (some give every NaN result one fixed pattern). So a NaN result is chosen here as
// x86-64 and aarch64 choose it: the first operand's if it is NaN, else the second's, made quiet;
// where neither is NaN (an invalid operation such as ∞ − ∞), the processor's own. The test is one
// comparison off the recurrence's chain, almost never taken.
#include <cstdint>
#include <cstring>

namespace TARQUEN_ISA {

__attribute__((noinline, cold)) inline double nanResult(double a, double b, double r)
{
    const double nan = a != a ? a : b != b ? b : r;
    uint64_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    bits |= uint64_t(1) << 51; // quiet
    double quiet;
    std::memcpy(&quiet, &bits, sizeof quiet);
    return quiet;
}

#define TARQUEN_ORDERED(name, op)                                                                 \
    __attribute__((always_inline)) inline double name(double a, double b)                         \
    {                                                                                             \
        const double r = a op b;                                                                  \
        return __builtin_expect(r != r, 0) ? nanResult(a, b, r) : r;                              \
    }                                                                                             \
    __attribute__((always_inline)) inline Pair name(Pair a, Pair b)                               \
    {                                                                                             \
        return {name(a.low, b.low), name(a.high, b.high)};                                        \
    }
TARQUEN_ORDERED(orderedAdd, +)
TARQUEN_ORDERED(orderedSubtract, -)
TARQUEN_ORDERED(orderedMultiply, *)

} // namespace TARQUEN_ISA

#endif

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

#undef TARQUEN_ORDERED_OPERATIONS
#undef TARQUEN_ORDERED
#undef TARQUEN_SECOND_OPERAND

#endif
