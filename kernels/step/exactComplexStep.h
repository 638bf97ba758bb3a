// The exact form's step for complex sections: the transposed direct form II
//
//     y = b0·x + z1,   z1 <- (b1·x + c0·y) + z2,   z2 <- b2·x + c1·y      (c0 = −a1, c1 = −a2)
//
// on complex values whose real and imaginary parts are each a pair hi + lo of doubles, with the
// complex coefficients' parts split exactly once a call (exactStep.h). A complex product c·s is
// Re = s.re·c.re + s.im·(−c.im), Im = s.im·c.re + s.re·c.im, grouped as the plain transposed form
// groups it, and every sum of the recurrence is grouped as the plain form's too.
//
// Each sum is carried as a leading value and a low part. The leading values are the rounded
// products of the coefficients with the values' high parts, added by two-sums in the plain form's
// order, so that the leading value is what the plain form computes from those high parts; every
// product's exact error, every product of a coefficient with a low part and every two-sum's error
// go into the low part. A finished value is renormalised (a two-sum of leading value and low part,
// exact whatever their sizes) so that its low part stays within an ulp of its high part.
//
// Infinities and NaNs: an infinite or NaN leading value makes the errors ∞ − ∞, so the low part
// is NaN. Wherever the renormalised high part is not finite, the value becomes (leading value, +0)
// instead: from then on its high parts go through exactly the plain form's operations, in its
// order, and carry its infinities, their signs and its NaNs, bit for bit, while the low parts are
// dropped at each step. A finite value never takes that branch but at the very end of the range,
// where a product's error can itself overflow.
#ifndef TARQUEN_KERNELS_EXACTCOMPLEXSTEP_H
#define TARQUEN_KERNELS_EXACTCOMPLEXSTEP_H

#include <cfloat>
#include <cmath>

#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
#include <emmintrin.h>
#if defined(TARQUEN_PATH_AVX)
#include <immintrin.h>
#endif
#endif

#include "exactStep.h"
#include "../paths/isa.h"

namespace TARQUEN_ISA {

// A complex value, each part a pair.
template <class Lanes>
struct ComplexDoubleDouble {
    DoubleDouble<Lanes> re, im;
};

// A complex coefficient's parts split, with the imaginary part negated as well: the real part of
// a product adds s.im·(−c.im), as the plain form does.
template <class Lanes>
struct ExactComplexCoefficient {
    ExactCoefficient<Lanes> re, im, negatedIm;
};

// v where test is finite, else (lead, +0), lane for lane.
inline DoubleDouble<double> finiteOrLead(double test, DoubleDouble<double> v, double lead)
{
    return std::fabs(test) <= DBL_MAX ? v : DoubleDouble<double>{lead, 0.0};
}
#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
// Registers as template arguments: their alignment attribute is not part of the type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
__attribute__((always_inline)) inline DoubleDouble<__m128d>
finiteOrLead(__m128d test, DoubleDouble<__m128d> v, __m128d lead)
{
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), test);
    const __m128d finite = _mm_cmple_pd(magnitude, _mm_set1_pd(DBL_MAX));
    return {_mm_or_pd(_mm_and_pd(finite, v.hi), _mm_andnot_pd(finite, lead)),
            _mm_and_pd(finite, v.lo)};
}
#if defined(TARQUEN_PATH_AVX)
__attribute__((always_inline)) inline DoubleDouble<__m256d>
finiteOrLead(__m256d test, DoubleDouble<__m256d> v, __m256d lead)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), test);
    const __m256d finite = _mm256_cmp_pd(magnitude, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ);
    return {_mm256_blendv_pd(lead, v.hi, finite), _mm256_and_pd(finite, v.lo)};
}
#endif
#pragma GCC diagnostic pop
#endif

// A sum in progress: its leading value and everything below it.
template <class Lanes>
struct Expansion {
    Lanes lead, low;
};

// c·s for a real coefficient (one part of a complex one) and one part s of a value, split as sh.
template <class Lanes>
__attribute__((always_inline)) inline Expansion<Lanes>
exactTerm(const ExactCoefficient<Lanes>& c, const DoubleDouble<Lanes>& s,
          const SplitValue<Lanes>& sh)
{
    const Lanes p = product(c.value, s.hi);
    return {p, sum(productError(c, sh, p), product(c.value, s.lo))};
}

template <class Lanes>
__attribute__((always_inline)) inline Expansion<Lanes> exactPlus(const Expansion<Lanes>& a,
                                                                 const Expansion<Lanes>& b)
{
    const DoubleDouble<Lanes> s = twoSum(a.lead, b.lead);
    return {s.hi, sum(sum(a.low, b.low), s.lo)};
}

template <class Lanes>
__attribute__((always_inline)) inline Expansion<Lanes> exactPlus(const Expansion<Lanes>& a,
                                                                 const DoubleDouble<Lanes>& b)
{
    return exactPlus(a, Expansion<Lanes>{b.hi, b.lo});
}

template <class Lanes>
__attribute__((always_inline)) inline DoubleDouble<Lanes> finished(const Expansion<Lanes>& e)
{
    const DoubleDouble<Lanes> v = twoSum(e.lead, e.low);
    return finiteOrLead(v.hi, v, e.lead);
}

// A state value as the step takes it: one whose hi + lo is not finite becomes (hi + lo, +0), the
// plain form's value for the same state; any other is kept as it is.
template <class Lanes>
inline DoubleDouble<Lanes> stateValue(Lanes hi, Lanes lo)
{
    const Lanes whole = sum(hi, lo);
    return finiteOrLead(whole, DoubleDouble<Lanes>{hi, lo}, whole);
}

// The split high parts of both parts of a value, shared by its products.
template <class Lanes>
struct ComplexSplit {
    SplitValue<Lanes> re, im;
};

template <class Lanes>
__attribute__((always_inline)) inline ComplexSplit<Lanes>
splitParts(const ComplexDoubleDouble<Lanes>& v)
{
    return {splitValue(v.re.hi), splitValue(v.im.hi)};
}

// c·v's real and imaginary parts, each as a sum in progress.
template <class Lanes>
struct ComplexExpansion {
    Expansion<Lanes> re, im;
};

template <class Lanes>
__attribute__((always_inline)) inline ComplexExpansion<Lanes>
exactProduct(const ExactComplexCoefficient<Lanes>& c, const ComplexDoubleDouble<Lanes>& v,
             const ComplexSplit<Lanes>& s)
{
    return {exactPlus(exactTerm(c.re, v.re, s.re), exactTerm(c.negatedIm, v.im, s.im)),
            exactPlus(exactTerm(c.re, v.im, s.im), exactTerm(c.im, v.re, s.re))};
}

// One exact step; c points at the section's five split coefficients c0..c4 (c0 = −a1, c1 = −a2,
// b0, b1, b2), z1 and z2 are the section's delay values.
template <class Lanes>
__attribute__((always_inline)) inline ComplexDoubleDouble<Lanes>
complexSectionStep(const ExactComplexCoefficient<Lanes>* c, ComplexDoubleDouble<Lanes>& z1,
                   ComplexDoubleDouble<Lanes>& z2, const ComplexDoubleDouble<Lanes>& x)
{
    const ComplexSplit<Lanes> xs = splitParts(x);
    const ComplexExpansion<Lanes> b0x = exactProduct(c[2], x, xs);
    const ComplexDoubleDouble<Lanes> y{finished(exactPlus(b0x.re, z1.re)),
                                       finished(exactPlus(b0x.im, z1.im))};
    const ComplexSplit<Lanes> ys = splitParts(y);
    const ComplexExpansion<Lanes> b1x = exactProduct(c[3], x, xs);
    const ComplexExpansion<Lanes> c0y = exactProduct(c[0], y, ys);
    const ComplexExpansion<Lanes> b2x = exactProduct(c[4], x, xs);
    const ComplexExpansion<Lanes> c1y = exactProduct(c[1], y, ys);
    z1 = {finished(exactPlus(exactPlus(b1x.re, c0y.re), z2.re)),
          finished(exactPlus(exactPlus(b1x.im, c0y.im), z2.im))};
    z2 = {finished(exactPlus(b2x.re, c1y.re)), finished(exactPlus(b2x.im, c1y.im))};
    return y;
}

#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
// One complex value in two lanes of a register, the lower lane its real part and the upper one
// its imaginary part, each lane a part of a pair: the same step in half the instructions, for a
// column alone; on AVX, two such values in the two halves of a 256-bit register. A coefficient
// is (cr, cr) and (−ci, ci), split lane for lane; the product is (cr, cr)·(sr, si) +
// (−ci, ci)·(si, sr), lane for lane the real and imaginary parts above in the same order, so the
// bits are those of the parts apart.
template <class Lanes>
struct ExactLanesCoefficient {
    ExactCoefficient<Lanes> real, imaginary;
};

__attribute__((always_inline)) inline __m128d swappedParts(__m128d v)
{
    return _mm_shuffle_pd(v, v, 1);
}
#if defined(TARQUEN_PATH_AVX)
__attribute__((always_inline)) inline __m256d swappedParts(__m256d v)
{
    return _mm256_permute_pd(v, 0b0101);
}
#endif

// A value with its parts swapped and both split, shared by its products.
template <class Lanes>
struct LanesOperand {
    DoubleDouble<Lanes> value, swapped;
    SplitValue<Lanes> valueSplit, swappedSplit;
};

template <class Lanes>
__attribute__((always_inline)) inline LanesOperand<Lanes> lanesOperand(const DoubleDouble<Lanes>& v)
{
    const DoubleDouble<Lanes> w{swappedParts(v.hi), swappedParts(v.lo)};
    return {v, w, splitValue(v.hi), splitValue(w.hi)};
}

template <class Lanes>
__attribute__((always_inline)) inline Expansion<Lanes>
exactProduct(const ExactLanesCoefficient<Lanes>& c, const LanesOperand<Lanes>& v)
{
    return exactPlus(exactTerm(c.real, v.value, v.valueSplit),
                     exactTerm(c.imaginary, v.swapped, v.swappedSplit));
}

template <class Lanes>
__attribute__((always_inline)) inline DoubleDouble<Lanes>
complexSectionStep(const ExactLanesCoefficient<Lanes>* c, DoubleDouble<Lanes>& z1,
                   DoubleDouble<Lanes>& z2, const DoubleDouble<Lanes>& x)
{
    const LanesOperand<Lanes> xs = lanesOperand(x);
    const DoubleDouble<Lanes> y = finished(exactPlus(exactProduct(c[2], xs), z1));
    const LanesOperand<Lanes> ys = lanesOperand(y);
    const Expansion<Lanes> b1x = exactProduct(c[3], xs), c0y = exactProduct(c[0], ys);
    const Expansion<Lanes> b2x = exactProduct(c[4], xs), c1y = exactProduct(c[1], ys);
    z1 = finished(exactPlus(exactPlus(b1x, c0y), z2));
    z2 = finished(exactPlus(b2x, c1y));
    return y;
}
#pragma GCC diagnostic pop
#endif

} // namespace TARQUEN_ISA

#endif
