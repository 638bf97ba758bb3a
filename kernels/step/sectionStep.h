// One step of one biquad section, in each form of sectionForms.h. Direct form II (canonical): s1
// and s2 hold the section's internal value one and two steps back; c0..c4 are the section's five
// coefficients:
//
//     w = (c0·s1 + v) + c1·s2          feedback into the internal value
//     u = (c2·w + c3·s1) + c4·s2       feed-forward to the output
//     s2 <- s1, s1 <- w
//
// Where the bits come from: every product is rounded before it is added, and every three-term sum
// is formed exactly as bracketed, the first two terms and then the third. The build turns
// contraction off (-ffp-contract=off), so no multiply and add is fused; nothing is reassociated;
// and each operation is one instruction with its operands in a fixed order (orderedArithmetic.h),
// so that NaN results too are the same bits on every path. Every kernel steps its sections
// through sectionStep(form, ...) and nothing else, over the form it is built for.
//
// The one body serves these kinds of value:
// - double: one real sequence, real coefficients;
// - Pair (the path's pairLanes.h) with both lanes holding the same coefficient: two real
//   sequences side by side, each lane rounded exactly as a lone double would be;
// - ComplexLanes with ComplexCoefficient: complex values and coefficients, the product formed as
//   below;
// - where the kernels are built for AVX, the same two-lane values two at a time (__m256d,
//   ComplexPairLanes with ComplexPairCoefficient), each half rounded as the two-lane value is;
//   and four real lanes (__m256d) or four complex values with their parts apart (ComplexQuad
//   with ComplexQuadCoefficient);
// - complex values with their parts apart in 128 or 256 bits (ComplexParts), one column a lane.
#ifndef TARQUEN_KERNELS_SECTIONSTEP_H
#define TARQUEN_KERNELS_SECTIONSTEP_H

#include <cstddef>
#include <type_traits>

#include "../paths/isa.h"
#include "orderedArithmetic.h"
#include "pathLanes.h"
#include "sectionForms.h"

namespace TARQUEN_ISA {

// Whether a value is real: a double or a register of real lanes.
template <class Value>
constexpr bool isRealValue = std::is_same_v<Value, double> || std::is_same_v<Value, Pair>
#if TARQUEN_WIDE_LANES
                             || std::is_same_v<Value, __m256d>
#endif
    ;

// Always inlined: a call would pass s1 and s2 through memory and lengthen every step.
template <class Value, class Coefficient>
__attribute__((always_inline)) inline Value sectionStep(DirectForm, const Coefficient* c,
                                                       Value& s1, Value& s2, Value v)
{
    // The compiler keeps the ordered instructions in the order written. For real values the
    // products of the old delay values go first, off the chain, which the passes of columns in
    // lanes need; a complex value takes two registers, and holding three such products early
    // costs the groups of sections more in spills than it saves.
    if constexpr (isRealValue<Value>) {
        const auto p1 = product(c[1], s2), p3 = product(c[3], s1), p4 = product(c[4], s2);
        const Value w = sum(sum(product(c[0], s1), v), p1);
        const Value u = sum(sum(product(c[2], w), p3), p4);
        s2 = s1;
        s1 = w;
        return u;
    }
    const Value w = sum(sum(product(c[0], s1), v), product(c[1], s2));
    const Value u = sum(sum(product(c[2], w), product(c[3], s1)), product(c[4], s2));
    s2 = s1;
    s1 = w;
    return u;
}

// The transposed form, s1 and s2 holding z1 and z2, in scipy's order of operations:
//
//     y = b0·x + z1,   z1 <- (b1·x − a1·y) + z2,   z2 <- b2·x − a2·y
//
// with c0 = a1 and c1 = a2 as they are (sectionForms.h), each product subtracted as scipy
// subtracts it: adding the product of −a1 instead would give the same finite values but flip the
// sign of a NaN that a NaN a1 makes, and give +0 where a complex product of zeros is subtracted
// from −0. Its chain from z1 to z1 is one operation longer than the direct form's from s1 to s1.
template <class Value, class Coefficient>
__attribute__((always_inline)) inline Value sectionStep(TransposedForm, const Coefficient* c,
                                                       Value& s1, Value& s2, Value x)
{
    const Value y = sum(product(c[2], x), s1);
    s1 = sum(difference(product(c[3], x), product(c[0], y)), s2);
    s2 = difference(product(c[4], x), product(c[1], y));
    return y;
}

// A complex value s = sr + i·si as the lanes (sr, si), kept with its swapped copy (si, sr), so that
// a delay value is swapped once when it is made rather than at each of its products.
struct ComplexLanes {
    Pair value;
    Pair swapped;
    ComplexLanes() = default;
    ComplexLanes(Pair v) : value(v), swapped(swappedLanes(v)) {}
};

// A coefficient c = cr + i·ci as (cr, cr) and (−ci, ci).
struct ComplexCoefficient {
    Pair real;
    Pair imaginary;
};

inline ComplexCoefficient complexCoefficient(double cr, double ci)
{
    return {bothLanes(cr), pairOf(-ci, ci)};
}

// c·s with Re = sr·cr − si·ci and Im = si·cr + sr·ci: lane for lane (sr·cr, si·cr) plus
// (si·(−ci), sr·ci). Each product is rounded on its own; si·(−ci) is exactly −(si·ci), and adding
// it is exactly subtracting si·ci, so both parts carry the bits of the two-product formula.
inline Pair product(const ComplexCoefficient& c, const ComplexLanes& s)
{
    return sum(product(c.real, s.value), product(c.imaginary, s.swapped));
}

inline Pair sum(Pair a, const ComplexLanes& b)
{
    return sum(a, b.value);
}

// Complex values with their parts apart, one lane per value: re holds the real parts and im the
// imaginary ones, and coefficients the same way; the product is the two-product formula lane for
// lane, with no swapped copy to keep.
template <size_t bits>
struct LanesOfBits;
template <>
struct LanesOfBits<128> {
    using type = Pair;
};
#if TARQUEN_WIDE_LANES
template <>
struct LanesOfBits<256> {
    using type = __m256d;
};
#endif

template <size_t bits>
struct ComplexParts {
    typename LanesOfBits<bits>::type re, im;
};
// The imaginary parts also negated: the real part of the product adds si·(−ci), as the product
// of ComplexLanes does, rather than subtracting si·ci. The two are the same but for a NaN ci,
// whose sign the negation flips: formed the one way everywhere, it comes out the same on every
// path.
template <size_t bits>
struct ComplexPartsCoefficient {
    typename LanesOfBits<bits>::type re, im, negatedIm;
};

template <size_t bits>
inline ComplexParts<bits> product(const ComplexPartsCoefficient<bits>& c,
                                  const ComplexParts<bits>& s)
{
    // c.re serves two products: read once into a register rather than as the memory operand of
    // each, since the steady states of the longer groups wait on their loads more than on their
    // multiplies.
    const auto re = inRegister(c.re);
    return {sum(product(re, s.re), product(c.negatedIm, s.im)),
            sum(product(re, s.im), product(c.im, s.re))};
}

template <size_t bits>
inline ComplexParts<bits> sum(const ComplexParts<bits>& a, const ComplexParts<bits>& b)
{
    return {sum(a.re, b.re), sum(a.im, b.im)};
}

template <size_t bits>
inline ComplexParts<bits> difference(const ComplexParts<bits>& a, const ComplexParts<bits>& b)
{
    return {difference(a.re, b.re), difference(a.im, b.im)};
}

#if TARQUEN_WIDE_LANES
// Two complex values side by side, (sr, si, sr', si'), with their swapped copy; the product is
// the one above, twice, lane for lane.
struct ComplexPairLanes {
    __m256d value;
    __m256d swapped;
    ComplexPairLanes() = default;
    ComplexPairLanes(__m256d v) : value(v), swapped(_mm256_permute_pd(v, 0b0101)) {}
};

struct ComplexPairCoefficient {
    __m256d real;      // (cr, cr, cr', cr')
    __m256d imaginary; // (−ci, ci, −ci', ci')
};

inline __m256d product(const ComplexPairCoefficient& c, const ComplexPairLanes& s)
{
    return sum(product(c.real, s.value), product(c.imaginary, s.swapped));
}

inline __m256d sum(__m256d a, const ComplexPairLanes& b)
{
    return sum(a, b.value);
}

// Four complex values with their parts apart, re holding the four real parts and im the four
// imaginary ones, and four coefficients the same way (ComplexParts below, in 256 bits).
using ComplexQuad = ComplexParts<256>;
using ComplexQuadCoefficient = ComplexPartsCoefficient<256>;
#endif

} // namespace TARQUEN_ISA

#endif
