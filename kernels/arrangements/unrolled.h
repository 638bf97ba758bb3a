// Loops whose every index is a compile-time constant, and counts made compile-time constants, so
// that arrays indexed by them can live in registers. They and the loop bodies given to them are always inlined: a body left as a call
// would pass those arrays through memory.
#ifndef TARQUEN_KERNELS_UNROLLED_H
#define TARQUEN_KERNELS_UNROLLED_H

#include <cstddef>
#include <type_traits>
#include <utility>

#include "../paths/isa.h"

namespace TARQUEN_ISA {

template <size_t... k, class Body>
__attribute__((always_inline)) inline void unrolledOver(std::index_sequence<k...>, Body&& body)
{
    (body(std::integral_constant<size_t, k>{}), ...);
}

// body(0), body(1), ... body(count − 1).
template <size_t count, class Body>
__attribute__((always_inline)) inline void unrolled(Body&& body)
{
    unrolledOver(std::make_index_sequence<count>{}, body);
}

template <size_t... k, class Body>
__attribute__((always_inline)) inline void withCountOver(std::index_sequence<k...>, size_t count,
                                                         Body&& body)
{
    // The first k + 1 equal to count runs the body, and stops the fold.
    const bool ran =
        ((count == k + 1 ? (body(std::integral_constant<size_t, k + 1>{}), true) : false) || ...);
    (void)ran;
}

// body(count) with count as a compile-time constant, for a count of 1 to most; a larger count is
// taken as most, and 0 as 1.
template <size_t most, class Body>
__attribute__((always_inline)) inline void withCount(size_t count, Body&& body)
{
    withCountOver(std::make_index_sequence<most>{}, count < 1 ? 1 : count > most ? most : count,
                  body);
}

} // namespace TARQUEN_ISA

#endif
