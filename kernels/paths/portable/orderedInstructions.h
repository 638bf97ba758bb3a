// The portable path's ordered operations (../../step/orderedArithmetic.h), in plain C++.
#ifndef TARQUEN_KERNELS_PATHS_PORTABLE_ORDEREDINSTRUCTIONS_H
#define TARQUEN_KERNELS_PATHS_PORTABLE_ORDEREDINSTRUCTIONS_H

#include "../isa.h"
#include "pairLanes.h"

// Plain C++, where the compiler may put either operand first and the processor may pick either
// NaN, or none (some give every NaN result one fixed pattern). So a NaN result is chosen here as
// x86-64 and aarch64 choose it: the first operand's if it is NaN, else the second's, made quiet;
// where neither is NaN (an invalid operation such as ∞ − ∞), the processor's own. The test is one
// comparison off the recurrence's chain, almost never taken.
#include <cstdint>
#include <cstring>

namespace TARQUEN_ISA {

// Where x86-64 holds a value in a register for its next uses; here there is nothing to do
// (plain C++: the compiler places values as it likes).
template <class Type>
__attribute__((always_inline)) inline Type inRegister(Type v)
{
    return v;
}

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

#undef TARQUEN_ORDERED_OPERATIONS
#undef TARQUEN_ORDERED

#endif
