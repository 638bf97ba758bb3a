// The exact form: one step of a transposed direct-form II section carried in double-double
// arithmetic, and the error-free operations it is made of. The delay values z1, z2, the input x
// and the output y are pairs hi + lo of doubles, kept unevaluated; sectionStep below gives the
// recurrence and the order of its operations.
//
// Overflow: the coefficients are split once by Veltkamp's method (scaled down first where they are
// so large that 134217729·c would overflow), the values at every step by masking bits, which
// cannot overflow; so a finite result stays finite up to the end of the range. Only a product whose
// magnitude is within a factor 1 + 2^-26 of the largest double can give its error term as infinite.
// An infinity or NaN in a higher part makes the lower parts made from it NaN (∞ − ∞); each lower
// sum is dropped where it is not finite, so the higher parts go on as the plain transposed
// recurrence's values do: infinities of the same sign, NaN where it has NaN.
//
// Every operation is one ordered instruction (orderedArithmetic.h), so that NaN results are the
// same bits on every path; the body serves each kind of lanes that those operations and highBits
// below serve (double, __m128d, __m256d where built for AVX), each lane rounded as a lone double.
#ifndef TARQUEN_KERNELS_EXACTSTEP_H
#define TARQUEN_KERNELS_EXACTSTEP_H

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "../paths/isa.h"
#include "orderedArithmetic.h"

namespace TARQUEN_ISA {

// A double-double number hi + lo, or a register of them, one a lane.
template <class Lanes>
struct DoubleDouble {
    Lanes hi, lo;
};

// A coefficient c as itself and as high + low = c exactly, high on at most 26 significant bits and
// low on at most 26 (with its sign).
template <class Lanes>
struct ExactCoefficient {
    Lanes value, high, low;
};

// Veltkamp's split of one coefficient, done once a call. Where 134217729·c would overflow, c is
// split scaled down by 2^-28, and the parts scaled back up; both scalings are exact.
inline ExactCoefficient<double> exactCoefficient(double c)
{
    const double scale = c > 0x1p995 || c < -0x1p995 ? 0x1p-28 : 1.0;
    const double scaled = product(scale, c);
    const double gamma = product(134217729.0, scaled);
    const double high = difference(gamma, difference(gamma, scaled));
    const double low = difference(scaled, high);
    const double back = scale == 1.0 ? 1.0 : 0x1p28;
    return {c, product(back, high), product(back, low)};
}

// x with the lowest 26 bits of its significand cleared: its 27 leading significant bits, rounded
// towards zero. Bitwise, so it never overflows; x − highBits(x) is exact and on at most 26 bits.
constexpr uint64_t highBitsMask = ~((uint64_t(1) << 26) - 1);

#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
inline double highBitsMaskLanes()
{
    double mask;
    std::memcpy(&mask, &highBitsMask, sizeof mask);
    return mask;
}
__attribute__((always_inline)) inline double highBits(double x)
{
    const double mask = highBitsMaskLanes();
#if defined(TARQUEN_PATH_AVX)
    __asm__("vandpd %1, %0, %0" : "+x"(x) : "x"(mask));
#else
    __asm__("andpd %1, %0" : "+x"(x) : "x"(mask));
#endif
    return x;
}
__attribute__((always_inline)) inline __m128d highBits(__m128d x)
{
    return _mm_and_pd(x, _mm_set1_pd(highBitsMaskLanes()));
}
#if defined(TARQUEN_PATH_AVX)
__attribute__((always_inline)) inline __m256d highBits(__m256d x)
{
    return _mm256_and_pd(x, _mm256_set1_pd(highBitsMaskLanes()));
}
#endif
#endif

// Any other kind of lanes: a whole number of doubles, masked one by one.
template <class Lanes>
inline Lanes highBits(Lanes x)
{
    static_assert(sizeof(Lanes) % sizeof(uint64_t) == 0);
    uint64_t bits[sizeof(Lanes) / sizeof(uint64_t)];
    std::memcpy(bits, &x, sizeof x);
    for (uint64_t& b : bits)
        b &= highBitsMask;
    std::memcpy(&x, bits, sizeof x);
    return x;
}

// x = high + low exactly, high on 27 significant bits and low on 26.
template <class Lanes>
struct SplitValue {
    Lanes high, low;
};

template <class Lanes>
__attribute__((always_inline)) inline SplitValue<Lanes> splitValue(Lanes x)
{
    const Lanes high = highBits(x);
    return {high, difference(x, high)};
}

// a + b as hi = a + b rounded and lo its exact error (Knuth's two-sum; no overflow where a + b is
// finite).
template <class Lanes>
__attribute__((always_inline)) inline DoubleDouble<Lanes> twoSum(Lanes a, Lanes b)
{
    const Lanes s = sum(a, b);
    const Lanes bPart = difference(s, a);
    const Lanes aPart = difference(s, bPart);
    return {s, sum(difference(a, aPart), difference(b, bPart))};
}

#if defined(TARQUEN_PATH_AVX)
// The same on AVX in three additions: hi = a + b, in that order, and lo = smaller + (larger − hi)
// with the operands ordered by magnitude (Dekker's fast two-sum; the difference is exact), the
// ordering by a comparison and two blends, which leave the adders to the recurrence. Where hi is
// finite, lo is the exact error, +0 where that is zero (as Knuth's, never −0), so the bits are
// Knuth's; where hi is infinite or NaN, so is lo (Knuth's is NaN), and a lower part that is not
// finite is dropped before it meets a higher part. Equal magnitudes, and NaNs, keep a first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
// yes where mask's lane has its sign bit set, else no: the instruction written out, which
// compilers otherwise take apart lane by lane where two blends share a mask.
template <class Register>
__attribute__((always_inline)) inline Register blended(Register mask, Register yes, Register no)
{
    Register r;
    __asm__("vblendvpd %3, %2, %1, %0" : "=x"(r) : "x"(no), "x"(yes), "x"(mask));
    return r;
}
__attribute__((always_inline)) inline DoubleDouble<__m256d> twoSum(__m256d a, __m256d b)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d bLarger =
        _mm256_cmp_pd(_mm256_andnot_pd(sign, a), _mm256_andnot_pd(sign, b), _CMP_LT_OQ);
    const __m256d s = sum(a, b);
    return {s, sum(blended(bLarger, a, b), difference(blended(bLarger, b, a), s))};
}
__attribute__((always_inline)) inline DoubleDouble<__m128d> twoSum(__m128d a, __m128d b)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d bLarger = _mm_cmplt_pd(_mm_andnot_pd(sign, a), _mm_andnot_pd(sign, b));
    const __m128d s = sum(a, b);
    return {s, sum(blended(bLarger, a, b), difference(blended(bLarger, b, a), s))};
}
#pragma GCC diagnostic pop
#endif

// a + b where b is no larger than an ulp or so of a: hi = a + b rounded, lo the rest (Dekker's fast
// two-sum, exact where |b| <= |a|).
template <class Lanes>
__attribute__((always_inline)) inline DoubleDouble<Lanes> fastTwoSum(Lanes a, Lanes b)
{
    const Lanes s = sum(a, b);
    return {s, difference(b, difference(s, a))};
}

// x·c − p exactly, where p is x·c rounded (Dekker's product). Each partial product is exact (26 + 27
// bits at most), the first difference is exact because ch·xh and p lie within a factor 2 of each
// other, and each partial sum is a multiple of the next product's last unit no larger than 2^53 of
// them, so exact too; the result is exact unless the product is near the bottom of the range.
template <class Lanes>
__attribute__((always_inline)) inline Lanes productError(const ExactCoefficient<Lanes>& c,
                                                         const SplitValue<Lanes>& x, Lanes p)
{
    const Lanes t = difference(product(c.high, x.high), p);
    return sum(sum(sum(t, product(c.high, x.low)), product(c.low, x.high)), product(c.low, x.low));
}

// The rounded double nearest hi + lo.
template <class Lanes>
__attribute__((always_inline)) inline Lanes roundedValue(const DoubleDouble<Lanes>& v)
{
    return sum(v.hi, v.lo);
}

// lo where it is finite, else 0: a lower part made of an infinite or NaN value's parts (∞ − ∞)
// is dropped, so that the higher part it goes with comes out as the plain recurrence has it.
// lo·0 is 0 just where lo is finite (a multiplication, which leaves the adders to the recurrence);
// on AVX's four lanes |lo| <= DBL_MAX instead, a bitwise and for the multiplication, which is
// shorter on z1's chain.
#if defined(TARQUEN_PATH_SSE2) || defined(TARQUEN_PATH_AVX)
__attribute__((always_inline)) inline __m128d finiteLow(__m128d lo)
{
    const __m128d zero = _mm_setzero_pd();
    return _mm_and_pd(_mm_cmpeq_pd(_mm_mul_pd(lo, zero), zero), lo);
}
#if defined(TARQUEN_PATH_AVX)
__attribute__((always_inline)) inline __m256d finiteLow(__m256d lo)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), lo);
    return _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ), lo);
}
#endif
#endif

__attribute__((always_inline)) inline double finiteLow(double lo)
{
    return lo * 0.0 == 0.0 ? lo : 0.0;
}

// Any other kind of lanes: a whole number of doubles, one by one.
template <class Lanes>
inline Lanes finiteLow(Lanes lo)
{
    static_assert(sizeof(Lanes) % sizeof(double) == 0);
    double values[sizeof(Lanes) / sizeof(double)];
    std::memcpy(values, &lo, sizeof lo);
    for (double& v : values)
        v = finiteLow(v);
    std::memcpy(&lo, values, sizeof lo);
    return lo;
}

// The double nearest a pair, its lower part dropped where it is not finite: the cascade's result.
template <class Lanes>
__attribute__((always_inline)) inline Lanes roundedFinite(const DoubleDouble<Lanes>& v)
{
    return sum(v.hi, finiteLow(v.lo));
}

// The products c·x of a coefficient and a pair whose higher part is split as xs: p = x.hi·c
// rounded, and the rest, (x.hi·c − p) + x.lo·c.
template <class Lanes>
struct PairProduct {
    Lanes p, rest;
};

template <class Lanes>
__attribute__((always_inline)) inline PairProduct<Lanes>
pairProduct(const ExactCoefficient<Lanes>& c, const DoubleDouble<Lanes>& x,
            const SplitValue<Lanes>& xs)
{
    const Lanes p = product(c.value, x.hi);
    return {p, sum(productError(c, xs, p), product(c.value, x.lo))};
}

// One exact step of a transposed direct-form II section; c points at the section's five split
// coefficients (c0, c1, c2, c3, c4) = (−a1, −a2, b0, b1, b2), z1 and z2 are its delay values and x
// its input:
//
//     y = b0·x + z1,   z1 <- (b1·x − a1·y) + z2,   z2 <- b2·x − a2·y
//
// Every product is error-free (pairProduct) and the leading parts are added by two-sums in the
// plain recurrence's order, so that the higher parts are the plain recurrence's operations on
// them; the errors and lower parts are then added in the order written. z1, which feeds itself
// back, is renormalised (fastTwoSum, its lower sum kept finite by finiteLow), so that its lower
// part stays within an ulp or so of its higher part rather than run through the recurrence and
// grow with the section's gain. y and z2 are left as they come, hi the leading sum and lo the
// rest: they are made afresh each step from x, z1 and y, so their lower parts stay as small, and
// they enter only products and z1's sums (and y the next section's). The cascade's result is the
// last y rounded once (roundedFinite), and a state handed back has its lower parts made finite.
//
// A step costs 31 multiplications, 62 additions and subtractions, 3 bitwise operations and a
// comparison; on AVX's four lanes, whose two-sums and finiteLow are those of the AVX path below,
// 30 multiplications, 50 additions and subtractions, 12 bitwise operations, 5 comparisons and 8
// blends, with the same bits.
template <class Lanes>
__attribute__((always_inline)) inline DoubleDouble<Lanes>
sectionStep(const ExactCoefficient<Lanes>* c, DoubleDouble<Lanes>& z1, DoubleDouble<Lanes>& z2,
            DoubleDouble<Lanes> x)
{
    // y first, which z1's and z2's products wait on, then z1's terms, then z2's: the order of the
    // statements orders only the instructions (and so the registers a compiler gives them), not
    // any operation's operands, so not the bits.
    const SplitValue<Lanes> xs = splitValue(x.hi);
    const PairProduct<Lanes> b0x = pairProduct(c[2], x, xs);
    const DoubleDouble<Lanes> ya = twoSum(b0x.p, z1.hi);
    const DoubleDouble<Lanes> y{ya.hi, sum(sum(b0x.rest, z1.lo), ya.lo)};

    const PairProduct<Lanes> b1x = pairProduct(c[3], x, xs);
    const PairProduct<Lanes> b2x = pairProduct(c[4], x, xs);
    const SplitValue<Lanes> ys = splitValue(y.hi);
    const PairProduct<Lanes> a1y = pairProduct(c[0], y, ys);
    const DoubleDouble<Lanes> za = twoSum(b1x.p, a1y.p);
    const DoubleDouble<Lanes> zb = twoSum(za.hi, z2.hi);
    const Lanes z1Low = sum(sum(sum(b1x.rest, a1y.rest), z2.lo), sum(za.lo, zb.lo));

    const PairProduct<Lanes> a2y = pairProduct(c[1], y, ys);
    const DoubleDouble<Lanes> zc = twoSum(b2x.p, a2y.p);
    const Lanes z2Low = sum(sum(b2x.rest, a2y.rest), zc.lo);

    z1 = fastTwoSum(zb.hi, finiteLow(z1Low));
    z2 = {zc.hi, z2Low};
    return y;
}

} // namespace TARQUEN_ISA

#endif
