// The exact form: one step of a direct-form II section carried in double-double arithmetic. The
// delay values s1, s2, the input v and the output u are pairs hi + lo of doubles, kept unevaluated;
// the recurrence is the direct form's,
//
//     w = (c0·s1 + v) + c1·s2          feedback into the internal value
//     u = (c2·w + c3·s1) + c4·s2       feed-forward to the output
//     s2 <- s1, s1 <- w
//
// with every operation error-free or rounded in the fixed order written below:
// - A product of a coefficient c and a pair x is p = xh·c rounded, its rounding error found exactly
//   (productError), and xl·c rounded.
// - The three leading parts of a sum are added by two error-free two-sums, the first two terms and
//   then the third; their two errors and every lower part are then added in the order written.
// - w is renormalised (hi the rounded sum, lo the rest), so that its lower part stays within an ulp
//   or two of its higher part: left as it came, the lower parts would run through the recurrence
//   themselves and grow with the section's gain. u is left as it comes, since its lower part only
//   enters the next section's sums; the cascade's result is the last u rounded once, hi + lo.
//
// A step costs 30 multiplications, 63 additions and subtractions and 3 bitwise ands.
//
// Overflow: the coefficients are split once by Veltkamp's method (scaled down first where they are
// so large that 134217729·c would overflow), the values at every step by masking bits, which
// cannot overflow; so a finite result stays finite up to the end of the range. Only a product whose
// magnitude is within a factor 1 + 2^-26 of the largest double can give its error term as infinite.
// An infinity in a value makes its lower part ∞ − ∞, so infinities in the data come out as NaN,
// where the direct form gives infinities for a step or two before its own NaN.
//
// Every operation is one ordered instruction (orderedArithmetic.h), so that NaN results are the
// same bits on every path; the body serves each kind of lanes that those operations and highBits
// below serve (double, __m128d, __m256d where built for AVX), each lane rounded as a lone double.
#ifndef TARQUEN_KERNELS_EXACTSTEP_H
#define TARQUEN_KERNELS_EXACTSTEP_H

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

// One exact step; c points at the section's five split coefficients c0..c4.
template <class Lanes>
__attribute__((always_inline)) inline DoubleDouble<Lanes>
sectionStep(const ExactCoefficient<Lanes>* c, DoubleDouble<Lanes>& s1, DoubleDouble<Lanes>& s2,
            DoubleDouble<Lanes> v)
{
    const SplitValue<Lanes> x1 = splitValue(s1.hi);
    const SplitValue<Lanes> x2 = splitValue(s2.hi);

    // w = (c0·s1 + v) + c1·s2. The leading parts go by two two-sums; the lower parts known before
    // their errors (the products' errors and lower parts, v's lower part) are folded into the
    // leading sum at once, and the two-sums' errors then added to what is left. So w.hi is ready
    // three additions after v.hi, and w.lo stays within an ulp or two of it.
    const Lanes p0 = product(c[0].value, s1.hi);
    const Lanes p1 = product(c[1].value, s2.hi);
    const DoubleDouble<Lanes> wa = twoSum(p0, v.hi);
    const DoubleDouble<Lanes> wb = twoSum(wa.hi, p1);
    const Lanes wLow0 = sum(productError(c[1], x2, p1), product(c[1].value, s2.lo));
    const Lanes wLow1 = sum(productError(c[0], x1, p0), product(c[0].value, s1.lo));
    const DoubleDouble<Lanes> wn = fastTwoSum(wb.hi, sum(sum(wLow0, v.lo), wLow1));
    const DoubleDouble<Lanes> w{wn.hi, sum(wn.lo, sum(wa.lo, wb.lo))};

    // u = (c2·w + c3·s1) + c4·s2, left unnormalised; the lower terms in the order they are ready.
    const SplitValue<Lanes> xw = splitValue(w.hi);
    const Lanes p2 = product(c[2].value, w.hi);
    const Lanes p3 = product(c[3].value, s1.hi);
    const Lanes p4 = product(c[4].value, s2.hi);
    const DoubleDouble<Lanes> ua = twoSum(p2, p3);
    const DoubleDouble<Lanes> ub = twoSum(ua.hi, p4);
    const Lanes uLow0 = sum(productError(c[3], x1, p3), product(c[3].value, s1.lo));
    const Lanes uLow1 = sum(productError(c[4], x2, p4), product(c[4].value, s2.lo));
    const Lanes uLow2 = sum(sum(uLow0, uLow1), productError(c[2], xw, p2));
    const Lanes uLow = sum(sum(uLow2, sum(ua.lo, ub.lo)), product(c[2].value, w.lo));

    s2 = s1;
    s1 = w;
    return {ub.hi, uLow};
}

} // namespace TARQUEN_ISA

#endif
