// The plain one-section-at-a-time loop, written out here apart from the module's kernels so that
// it can judge them: every kernel, however it is arranged, must give these bits. One sample at a
// time goes through one section at a time, every delay value read from and written back to a
// state array at every step. Nothing is shared with the code under test. The benchmark times the
// same loop as the yardstick for the kernels.
#ifndef TARQUEN_TESTS_REFERENCECASCADE_H
#define TARQUEN_TESTS_REFERENCECASCADE_H

#include <cstddef>
#include <vector>

namespace reference {

// One step of section c with delay values s[0] (one back) and s[1] (two back).
inline double realStep(const double* c, double* s, double v)
{
    double a = c[0] * s[0];
    double w = a + v;
    double b = c[1] * s[1];
    w = w + b;
    double p = c[2] * w;
    double q = c[3] * s[0];
    double r = c[4] * s[1];
    double u = (p + q) + r;
    s[1] = s[0];
    s[0] = w;
    return u;
}

// Real sections on real data, columns × rows, column-major, from the state block `state` (2·L
// doubles a column, section k's s1, s2 at 2k, 2k + 1 of the column's), left holding the final one.
inline void cascadeRealFrom(const double* x, double* y, const double* sections, size_t columns,
                            size_t rows, size_t L, double* state)
{
    for (size_t j = 0; j < columns; ++j) {
        double* s = state + 2 * L * j;
        for (size_t i = 0; i < rows; ++i) {
            double v = x[j * rows + i];
            for (size_t k = 0; k < L; ++k)
                v = realStep(&sections[5 * k], &s[2 * k], v);
            y[j * rows + i] = v;
        }
    }
}

inline void cascadeReal(const double* x, double* y, const double* sections, size_t columns,
                        size_t rows, size_t L)
{
    std::vector<double> state(2 * L * columns, 0.0);
    cascadeRealFrom(x, y, sections, columns, rows, L, state.data());
}

// Real sections on both planes of complex data, the planes side by side in the section loop; the
// state block holds the real plane's state, then the imaginary plane's.
inline void cascadeSplitFrom(const double* xRe, const double* xIm, double* yRe, double* yIm,
                             const double* sections, size_t columns, size_t rows, size_t L,
                             double* state)
{
    for (size_t j = 0; j < columns; ++j) {
        double* sr = state + 2 * L * j;
        double* si = sr + 2 * L * columns;
        for (size_t i = 0; i < rows; ++i) {
            double vr = xRe[j * rows + i], vi = xIm[j * rows + i];
            for (size_t k = 0; k < L; ++k) {
                vr = realStep(&sections[5 * k], &sr[2 * k], vr);
                vi = realStep(&sections[5 * k], &si[2 * k], vi);
            }
            yRe[j * rows + i] = vr;
            yIm[j * rows + i] = vi;
        }
    }
}

inline void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                         const double* sections, size_t columns, size_t rows, size_t L)
{
    std::vector<double> state(4 * L * columns, 0.0);
    cascadeSplitFrom(xRe, xIm, yRe, yIm, sections, columns, rows, L, state.data());
}

// (cr + i ci)(sr + i si): real part sr cr - si ci, imaginary part si cr + sr ci.
inline double productRe(double cr, double ci, double sr, double si)
{
    double a = sr * cr, b = si * ci;
    return a - b;
}
inline double productIm(double cr, double ci, double sr, double si)
{
    double a = si * cr, b = sr * ci;
    return a + b;
}

// Complex sections; xIm null stands for real data, every imaginary part +0. The state block
// holds the real parts of the delay values, then their imaginary parts.
inline void cascadeComplexFrom(const double* xRe, const double* xIm, double* yRe, double* yIm,
                               const double* sectionsRe, const double* sectionsIm,
                               size_t columns, size_t rows, size_t L, double* state)
{
    for (size_t j = 0; j < columns; ++j) {
        double* P = state + 2 * L * j;
        double* Q = P + 2 * L * columns;
        for (size_t i = 0; i < rows; ++i) {
            double vr = xRe[j * rows + i], vi = xIm ? xIm[j * rows + i] : +0.0;
            for (size_t k = 0; k < L; ++k) {
                const double* cr = &sectionsRe[5 * k];
                const double* ci = &sectionsIm[5 * k];
                double s1r = P[2 * k], s2r = P[2 * k + 1], s1i = Q[2 * k], s2i = Q[2 * k + 1];
                double wr = (productRe(cr[0], ci[0], s1r, s1i) + vr) +
                            productRe(cr[1], ci[1], s2r, s2i);
                double wi = (productIm(cr[0], ci[0], s1r, s1i) + vi) +
                            productIm(cr[1], ci[1], s2r, s2i);
                double ur = (productRe(cr[2], ci[2], wr, wi) + productRe(cr[3], ci[3], s1r, s1i)) +
                            productRe(cr[4], ci[4], s2r, s2i);
                double ui = (productIm(cr[2], ci[2], wr, wi) + productIm(cr[3], ci[3], s1r, s1i)) +
                            productIm(cr[4], ci[4], s2r, s2i);
                P[2 * k + 1] = s1r;
                Q[2 * k + 1] = s1i;
                P[2 * k] = wr;
                Q[2 * k] = wi;
                vr = ur;
                vi = ui;
            }
            yRe[j * rows + i] = vr;
            yIm[j * rows + i] = vi;
        }
    }
}

inline void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                           const double* sectionsRe, const double* sectionsIm, size_t columns,
                           size_t rows, size_t L)
{
    std::vector<double> state(4 * L * columns, 0.0);
    cascadeComplexFrom(xRe, xIm, yRe, yIm, sectionsRe, sectionsIm, columns, rows, L,
                       state.data());
}

// The same loops over vectors, for the tests.
inline std::vector<double> cascadeReal(const std::vector<double>& x,
                                       const std::vector<double>& sections, size_t rows,
                                       size_t columns)
{
    std::vector<double> y(rows * columns);
    cascadeReal(x.data(), y.data(), sections.data(), columns, rows, sections.size() / 5);
    return y;
}

struct Planes {
    std::vector<double> re, im;
};

// Complex sections on complex data; real data is passed with an all +0 imaginary plane.
inline Planes cascadeComplex(const Planes& x, const Planes& sections, size_t rows,
                             size_t columns)
{
    Planes y{std::vector<double>(rows * columns), std::vector<double>(rows * columns)};
    cascadeComplex(x.re.data(), x.im.data(), y.re.data(), y.im.data(), sections.re.data(),
                   sections.im.data(), columns, rows, sections.re.size() / 5);
    return y;
}

} // namespace reference

#endif
