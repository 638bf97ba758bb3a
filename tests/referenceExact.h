// The exact form's recurrences written out plainly, one value at a time in scalar double
// arithmetic, independent of the kernels: transposed direct form II with every value and delay a
// pair (hi, lo), a section's state (z1 hi, z1 lo, z2 hi, z2 lo). Sections are (c0..c4) =
// (−a1, −a2, b0, b1, b2). Real sections take each plane of the data on its own; complex sections
// have a recurrence of their own, whose sums are grouped by the complex products. Data and results
// are column-major, columns × rows; the state is column j's slice at 4·L·j, section k's at 4k of
// it, and the imaginary plane's half (split and complex) 4·L·columns further on.
#ifndef TARQUEN_TESTS_REFERENCEEXACT_H
#define TARQUEN_TESTS_REFERENCEEXACT_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace referenceExact {

// x with the lowest 26 bits of its significand cleared: its higher half, the rest exact in x − it.
inline double highBits(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    bits &= ~uint64_t(0x3ffffff);
    std::memcpy(&x, &bits, 8);
    return x;
}

// Veltkamp's split of a coefficient, scaled down first where 134217729·c would overflow.
struct Split {
    double value, high, low;
};
inline Split veltkamp(double c)
{
    const double scale = std::fabs(c) > 0x1p995 ? 0x1p-28 : 1.0;
    const double a = c * scale, g = a * 134217729.0, high = g - (g - a);
    return {c, high / scale, (a - high) / scale};
}

struct Pair {
    double hi, lo;
};

// The arithmetic the loops are written in: plain operators, or, for a test of NaN payloads, the
// kernels' ordered instructions, which fix whose NaN an operation on two NaNs gives.
struct PlainOps {
    static double add(double a, double b) { return a + b; }
    static double sub(double a, double b) { return a - b; }
    static double mul(double value, double c) { return value * c; }
};

template <class Ops = PlainOps>
inline Pair twoSum(double a, double b)
{
    const double s = Ops::add(a, b), bb = Ops::sub(s, a), aa = Ops::sub(s, bb);
    return {s, Ops::add(Ops::sub(a, aa), Ops::sub(b, bb))};
}

// Real sections: one sample through one column's cascade.
namespace real {

inline double finite(double lo) { return std::isfinite(lo) ? lo : 0.0; }

// c·(hi + lo): the rounded product p of hi and c, and the rest, Dekker's error plus lo·c.
template <class Ops>
inline double times(const Split& c, double hi, double lo, double& p)
{
    p = Ops::mul(hi, c.value);
    const double h = highBits(hi), l = Ops::sub(hi, h);
    const double e = Ops::add(Ops::add(Ops::add(Ops::sub(Ops::mul(h, c.high), p),
                                                Ops::mul(l, c.high)),
                                       Ops::mul(h, c.low)),
                              Ops::mul(l, c.low));
    return Ops::add(e, Ops::mul(lo, c.value));
}

template <class Ops>
inline double sample(const double* sections, size_t L, double* state, double x)
{
    double xHi = x, xLo = 0.0;
    for (size_t k = 0; k < L; ++k) {
        Split c[5];
        for (int i = 0; i < 5; ++i)
            c[i] = veltkamp(sections[5 * k + i]);
        double* z = state + 4 * k;
        double p0, p1, p2, q1, q2;
        const double r0 = times<Ops>(c[2], xHi, xLo, p0), r1 = times<Ops>(c[3], xHi, xLo, p1),
                     r2 = times<Ops>(c[4], xHi, xLo, p2);
        const Pair y = twoSum<Ops>(p0, z[0]);
        const double yLo = Ops::add(Ops::add(r0, z[1]), y.lo);
        const double s1 = times<Ops>(c[0], y.hi, yLo, q1), s2 = times<Ops>(c[1], y.hi, yLo, q2);
        const Pair a = twoSum<Ops>(p1, q1), t1 = twoSum<Ops>(a.hi, z[2]);
        const double l1 = finite(Ops::add(Ops::add(Ops::add(r1, s1), z[3]), Ops::add(a.lo, t1.lo)));
        const Pair t2 = twoSum<Ops>(p2, q2);
        z[0] = Ops::add(t1.hi, l1), z[1] = Ops::sub(l1, Ops::sub(z[0], t1.hi));
        z[2] = t2.hi, z[3] = Ops::add(Ops::add(r2, s2), t2.lo);
        xHi = y.hi, xLo = yLo;
    }
    return Ops::add(xHi, finite(xLo));
}

// A non-finite lower part of the state is left as zero after a call.
inline void finishState(double* state, size_t count)
{
    for (size_t n = 1; n < count; n += 2)
        state[n] = finite(state[n]);
}

} // namespace real

template <class Ops = PlainOps>
inline void realFrom(const double* x, double* y, const double* sections, size_t columns,
                     size_t rows, size_t L, double* state)
{
    for (size_t j = 0; j < columns; ++j)
        for (size_t i = 0; i < rows; ++i)
            y[j * rows + i] = real::sample<Ops>(sections, L, state + 4 * L * j, x[j * rows + i]);
    real::finishState(state, 4 * L * columns);
}

inline void splitFrom(const double* xRe, const double* xIm, double* yRe, double* yIm,
                      const double* sections, size_t columns, size_t rows, size_t L,
                      double* state)
{
    realFrom(xRe, yRe, sections, columns, rows, L, state);
    realFrom(xIm, yIm, sections, columns, rows, L, state + 4 * L * columns);
}

// Complex sections: every product and sum a pair, summed as (lead, low) and renormalised once.
namespace complex {

struct Sum {
    double lead, low;
};

inline Sum term(double c, Pair v)
{
    const double p = v.hi * c;
    const Split cs = veltkamp(c);
    const double xh = highBits(v.hi), xl = v.hi - xh;
    const double e = (((cs.high * xh - p) + cs.high * xl) + cs.low * xh) + cs.low * xl;
    return {p, e + v.lo * c};
}

inline Sum plus(Sum a, Sum b)
{
    const Pair s = twoSum(a.lead, b.lead);
    return {s.hi, (a.low + b.low) + s.lo};
}

inline Pair finished(Sum e)
{
    const Pair v = twoSum(e.lead, e.low);
    return std::fabs(v.hi) <= DBL_MAX ? v : Pair{e.lead, 0.0};
}

struct Complex {
    Pair re, im;
};

// (cr + i·ci)·v: Re = v.re·cr + v.im·(−ci), Im = v.im·cr + v.re·ci.
inline void product(double cr, double ci, const Complex& v, Sum& re, Sum& im)
{
    re = plus(term(cr, v.re), term(-ci, v.im));
    im = plus(term(cr, v.im), term(ci, v.re));
}

// One section, its coefficients in both planes; the state of the real parts at zr, of the
// imaginary parts at zi.
inline Complex step(const double* cr, const double* ci, double* zr, double* zi, const Complex& x)
{
    Sum re, im;
    product(cr[2], ci[2], x, re, im);
    const Complex y{finished(plus(re, Sum{zr[0], zr[1]})), finished(plus(im, Sum{zi[0], zi[1]}))};
    Sum b1xr, b1xi, c0yr, c0yi, b2xr, b2xi, c1yr, c1yi;
    product(cr[3], ci[3], x, b1xr, b1xi);
    product(cr[0], ci[0], y, c0yr, c0yi);
    product(cr[4], ci[4], x, b2xr, b2xi);
    product(cr[1], ci[1], y, c1yr, c1yi);
    const Pair z1r = finished(plus(plus(b1xr, c0yr), Sum{zr[2], zr[3]}));
    const Pair z1i = finished(plus(plus(b1xi, c0yi), Sum{zi[2], zi[3]}));
    const Pair z2r = finished(plus(b2xr, c1yr)), z2i = finished(plus(b2xi, c1yi));
    zr[0] = z1r.hi, zr[1] = z1r.lo, zr[2] = z2r.hi, zr[3] = z2r.lo;
    zi[0] = z1i.hi, zi[1] = z1i.lo, zi[2] = z2i.hi, zi[3] = z2i.lo;
    return y;
}

} // namespace complex

// xIm null is real data.
inline void complexFrom(const double* xRe, const double* xIm, double* yRe, double* yIm,
                        const double* sRe, const double* sIm, size_t columns, size_t rows,
                        size_t L, double* state)
{
    const size_t half = 4 * L * columns;
    for (size_t j = 0; j < columns; ++j)
        for (size_t i = 0; i < rows; ++i) {
            const size_t at = j * rows + i;
            complex::Complex v{{xRe[at], 0.0}, {xIm ? xIm[at] : 0.0, 0.0}};
            for (size_t k = 0; k < L; ++k) {
                double* z = state + 4 * (L * j + k);
                v = complex::step(&sRe[5 * k], &sIm[5 * k], z, z + half, v);
            }
            yRe[at] = v.re.hi + v.re.lo;
            yIm[at] = v.im.hi + v.im.lo;
        }
}

} // namespace referenceExact

#endif
