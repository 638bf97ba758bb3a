// The exact form's complex kernel: against a plain scalar loop of the double-double step written
// here on its own, bit for bit on every path, arrangement, layout and split of the rows; and
// against the plain transposed form where values are infinite or NaN.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/dispatch/filter.h"
#include "kernels/dispatch/kernelPaths.h"
#include "randomCascades.h"

namespace {

// The step in plain double arithmetic, one value at a time.
namespace plain {

struct Pair {
    double hi, lo;
};
struct Sum {
    double lead, low;
};

double highBits(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, 8);
    b &= ~((uint64_t(1) << 26) - 1);
    std::memcpy(&x, &b, 8);
    return x;
}

// Veltkamp's split, scaled down first where 134217729·c would overflow.
Pair splitCoefficient(double c)
{
    const double scale = std::fabs(c) > 0x1p995 ? 0x1p-28 : 1.0;
    const double s = c * scale;
    const double g = 134217729.0 * s;
    const double high = g - (g - s);
    return {high / scale, (s - high) / scale};
}

Pair twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

Sum term(double c, Pair v)
{
    const double p = v.hi * c;
    const Pair cs = splitCoefficient(c);
    const double xh = highBits(v.hi), xl = v.hi - xh;
    const double e = (((cs.hi * xh - p) + cs.hi * xl) + cs.lo * xh) + cs.lo * xl;
    return {p, e + v.lo * c};
}

Sum plus(Sum a, Sum b)
{
    const Pair s = twoSum(a.lead, b.lead);
    return {s.hi, (a.low + b.low) + s.lo};
}

Pair finished(Sum e)
{
    const Pair v = twoSum(e.lead, e.low);
    return std::fabs(v.hi) <= DBL_MAX ? v : Pair{e.lead, 0.0};
}

struct Complex {
    Pair re, im;
};

// (cr + i·ci)·v: Re = v.re·cr + v.im·(−ci), Im = v.im·cr + v.re·ci.
void product(double cr, double ci, const Complex& v, Sum& re, Sum& im)
{
    re = plus(term(cr, v.re), term(-ci, v.im));
    im = plus(term(cr, v.im), term(ci, v.re));
}

// Section (c0..c4) = (−a1, −a2, b0, b1, b2) in both planes; z holds (z1 hi, z1 lo, z2 hi, z2 lo)
// of the real parts at zr and of the imaginary parts at zi.
Complex step(const double* cr, const double* ci, double* zr, double* zi, const Complex& x)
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

// Columns × rows column-major; xIm null is real data.
void cascade(const reference::Planes& s, size_t L, const double* xRe, const double* xIm,
             double* yRe, double* yIm, size_t rows, size_t columns, double* state)
{
    const size_t half = 4 * L * columns;
    for (size_t j = 0; j < columns; ++j)
        for (size_t i = 0; i < rows; ++i) {
            const size_t at = j * rows + i;
            Complex v{{xRe[at], 0.0}, {xIm ? xIm[at] : 0.0, 0.0}};
            for (size_t k = 0; k < L; ++k) {
                double* z = state + 4 * (L * j + k);
                v = step(&s.re[5 * k], &s.im[5 * k], z, z + half, v);
            }
            yRe[at] = v.re.hi + v.re.lo;
            yIm[at] = v.im.hi + v.im.lo;
        }
}

} // namespace plain

using Kernel = decltype(&baseline::filterComplex<ExactForm>);
struct Path {
    std::string name;
    Kernel kernel;
};

std::vector<Path> usablePaths()
{
    std::vector<Path> paths;
    for (const KernelPath<ExactForm>& p : kernelPaths<ExactForm>)
        if (p.usable())
            paths.push_back({p.name, p.filterComplex});
    paths.push_back({"as called", ::filterComplex<ExactForm>});
    return paths;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), 8 * a.size()) == 0);
}

// Every path; columns in lanes with every count left over; cascades short and long (runs over
// blocks of rows); real and complex data; column-major whole, and interleaved row-major planes in
// place in three pieces with the state carried: the plain loop's results and state, bit for bit.
TEST(ExactComplexKernel, GivesThePlainLoopsBitsOnEveryPathLayoutAndPiece)
{
    std::mt19937_64 random(28);
    for (size_t L : {1, 2, 5, 8, 9, 17})
        for (size_t C : {1, 2, 3, 4, 5, 9})
            for (size_t R : {0, 1, 7, 300}) {
                if (R == 300 && C > 4 && L > 8)
                    continue;
                const reference::Planes s = randomComplexSections(random, L);
                const std::vector<double> xRe = randomValues(random, R * C),
                                          xIm = randomValues(random, R * C);
                std::vector<double> state0 = randomValues(random, 8 * L * C);
                for (size_t n = 1; n < state0.size(); n += 2)
                    state0[n] *= 0x1p-60;
                for (bool complexData : {false, true}) {
                    const double* im = complexData ? xIm.data() : nullptr;
                    std::vector<double> eRe(R * C), eIm(R * C), eState = state0;
                    plain::cascade(s, L, xRe.data(), im, eRe.data(), eIm.data(), R, C,
                                   eState.data());
                    for (const Path& p : usablePaths()) {
                        const std::string where = p.name + " L=" + std::to_string(L) + " C=" +
                                                  std::to_string(C) + " R=" + std::to_string(R) +
                                                  (complexData ? " complex data" : " real data");
                        std::vector<double> yRe(R * C), yIm(R * C), state = state0;
                        p.kernel(s.re.data(), s.im.data(), L, xRe.data(), im, yRe.data(),
                                 yIm.data(), R, C, 1, ptrdiff_t(R), state.data());
                        ASSERT_TRUE(sameBits(yRe, eRe) && sameBits(yIm, eIm)) << where;
                        ASSERT_TRUE(sameBits(state, eState)) << where;
                        // Interleaved (re, im) row-major, in place, in three pieces.
                        std::vector<double> t(2 * R * C);
                        for (size_t j = 0; j < C; ++j)
                            for (size_t i = 0; i < R; ++i) {
                                t[2 * (i * C + j)] = xRe[j * R + i];
                                t[2 * (i * C + j) + 1] = complexData ? xIm[j * R + i] : 0.0;
                            }
                        state = state0;
                        const size_t cuts[] = {0, R / 3, R / 3 + (R > 3), R};
                        for (size_t piece = 0; piece < 3; ++piece) {
                            double* at = t.data() + 2 * cuts[piece] * C;
                            p.kernel(s.re.data(), s.im.data(), L, at,
                                     complexData ? at + 1 : nullptr, at, at + 1,
                                     cuts[piece + 1] - cuts[piece], C, ptrdiff_t(2 * C), 2,
                                     state.data());
                        }
                        for (size_t j = 0; j < C; ++j)
                            for (size_t i = 0; i < R; ++i) {
                                yRe[j * R + i] = t[2 * (i * C + j)];
                                yIm[j * R + i] = t[2 * (i * C + j) + 1];
                            }
                        ASSERT_TRUE(sameBits(yRe, eRe) && sameBits(yIm, eIm))
                            << where << " in pieces";
                        ASSERT_TRUE(sameBits(state, eState)) << where << " in pieces";
                    }
                }
            }
}

// Infinities and NaNs in the data, the state and the coefficients, and values up to 1e306:
// wherever the plain transposed form is finite the exact form is, and wherever it is infinite or
// NaN the exact form gives the same bits, on every path.
TEST(ExactComplexKernel, IsFiniteAndNotFiniteWhereThePlainFormIs)
{
    const double nan = std::nan(""), payload = std::nan("0x5a5a");
    std::mt19937_64 random(6);
    std::uniform_int_distribution<int> pick(0, 30);
    const size_t R = 60;
    for (size_t L : {1, 3, 10})
        for (size_t C : {1, 4, 7})
            for (int variant = 0; variant < 4; ++variant) {
                reference::Planes s = randomComplexSections(random, L);
                // The gains below one, so that amplitudes of 1e306 stay in range.
                for (size_t k = 0; k < L; ++k)
                    for (size_t i = 2; i < 5; ++i)
                        s.re[5 * k + i] *= 0.05, s.im[5 * k + i] *= 0.05;
                std::vector<double> xRe = randomValues(random, R * C),
                                    xIm = randomValues(random, R * C);
                std::vector<double> zi = randomValues(random, 4 * L * C);
                for (std::vector<double>* x : {&xRe, &xIm})
                    for (double& v : *x) {
                        const int k = pick(random);
                        v = variant == 0 ? v * 1e306
                            : k == 0     ? INFINITY
                            : k == 1     ? -INFINITY
                            : k == 2     ? (variant == 3 ? payload : -nan)
                                         : v;
                    }
                if (variant == 2) {
                    zi[3] = INFINITY;
                    zi.back() = -nan;
                    s.im[5 * (L - 1) + 3] = INFINITY;
                }
                // The plain form's state is (z1, z2); the exact form's (z1, 0, z2, 0).
                std::vector<double> state(8 * L * C, 0.0);
                for (size_t n = 0; n < zi.size(); ++n)
                    state[2 * n] = zi[n];
                // Complex data, and real data (every imaginary part +0).
                const double* const imaginaryParts[] = {xIm.data(), nullptr};
                for (const double* im : imaginaryParts) {
                    std::vector<double> pRe(R * C), pIm(R * C), plainState = zi;
                    ::filterComplex<TransposedForm>(transposedLayout(s.re).data(),
                                                    transposedLayout(s.im).data(), L, xRe.data(),
                                                    im, pRe.data(), pIm.data(), R, C, 1,
                                                    ptrdiff_t(R), plainState.data());
                    for (const Path& p : usablePaths()) {
                        std::vector<double> yRe(R * C), yIm(R * C), z = state;
                        p.kernel(s.re.data(), s.im.data(), L, xRe.data(), im, yRe.data(),
                                 yIm.data(), R, C, 1, ptrdiff_t(R), z.data());
                        for (size_t n = 0; n < R * C; ++n)
                            for (auto [plainValue, exactValue] :
                                 {std::pair{pRe[n], yRe[n]}, std::pair{pIm[n], yIm[n]}}) {
                                const std::string where =
                                    p.name + " L=" + std::to_string(L) + " C=" +
                                    std::to_string(C) + " variant " + std::to_string(variant) +
                                    (im ? "" : " real data") + " at " + std::to_string(n);
                                if (std::isfinite(plainValue)) {
                                    ASSERT_TRUE(std::isfinite(exactValue)) << where;
                                } else {
                                    uint64_t a, b;
                                    std::memcpy(&a, &plainValue, 8);
                                    std::memcpy(&b, &exactValue, 8);
                                    ASSERT_EQ(a, b) << where << ": " << plainValue << " "
                                        << exactValue;
                                }
                            }
                        // The final states alike: z1 and z2 against the pairs' higher parts.
                        for (size_t n = 0; n < plainState.size(); ++n) {
                            const double plainValue = plainState[n], exactValue = z[2 * n];
                            ASSERT_EQ(std::isfinite(plainValue), std::isfinite(exactValue)) << n;
                            if (!std::isfinite(plainValue)) {
                                uint64_t a, b;
                                std::memcpy(&a, &plainValue, 8);
                                std::memcpy(&b, &exactValue, 8);
                                ASSERT_EQ(a, b) << "state " << n;
                            }
                        }
                    }
                }
            }
}

} // namespace
