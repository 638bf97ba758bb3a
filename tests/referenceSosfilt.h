// scipy's sosfilt written out as its users read it, apart from the module's kernels, to judge the
// transposed form: sections as scipy's rows (b0, b1, b2, a0, a1, a2), each sample through each
// section as
//     y = b0*x + z1;  z1 = (b1*x - a1*y) + z2;  z2 = b2*x - a2*y
// every product rounded, the sums left to right, the state (z1, z2) read from and written back
// to a state array at every step. Layouts as in referenceCascade.h: columns × rows, column-major,
// section k's (z1, z2) at 2k, 2k + 1 of its column's 2·L, two planes' halves one after the other.
#ifndef TARQUEN_TESTS_REFERENCESOSFILT_H
#define TARQUEN_TESTS_REFERENCESOSFILT_H

#include <cstddef>
#include <vector>

namespace referenceSosfilt {

inline double step(const double* row, double* z, double x)
{
    const double y = row[0] * x + z[0];
    z[0] = (row[1] * x - row[4] * y) + z[1];
    z[1] = row[2] * x - row[5] * y;
    return y;
}

inline void realFrom(const double* x, double* y, const double* sos, size_t columns, size_t rows,
                     size_t L, double* state)
{
    for (size_t j = 0; j < columns; ++j)
        for (size_t i = 0; i < rows; ++i) {
            double v = x[j * rows + i];
            for (size_t k = 0; k < L; ++k)
                v = step(&sos[6 * k], &state[2 * L * j + 2 * k], v);
            y[j * rows + i] = v;
        }
}

inline void splitFrom(const double* xRe, const double* xIm, double* yRe, double* yIm,
                      const double* sos, size_t columns, size_t rows, size_t L, double* state)
{
    realFrom(xRe, yRe, sos, columns, rows, L, state);
    realFrom(xIm, yIm, sos, columns, rows, L, state + 2 * L * columns);
}

// Complex: (cr + i ci)(sr + i si) = (cr sr - ci si) + i (cr si + ci sr); xIm null is real data.
struct Complex {
    double re, im;
};
inline Complex operator*(Complex c, Complex s)
{
    return {c.re * s.re - c.im * s.im, c.re * s.im + c.im * s.re};
}
inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }

inline void complexFrom(const double* xRe, const double* xIm, double* yRe, double* yIm,
                        const double* sosRe, const double* sosIm, size_t columns, size_t rows,
                        size_t L, double* state)
{
    for (size_t j = 0; j < columns; ++j) {
        double* P = state + 2 * L * j;
        double* Q = P + 2 * L * columns;
        for (size_t i = 0; i < rows; ++i) {
            Complex v{xRe[j * rows + i], xIm ? xIm[j * rows + i] : +0.0};
            for (size_t k = 0; k < L; ++k) {
                auto b = [&](size_t n) { return Complex{sosRe[6 * k + n], sosIm[6 * k + n]}; };
                Complex z1{P[2 * k], Q[2 * k]}, z2{P[2 * k + 1], Q[2 * k + 1]};
                const Complex y = b(0) * v + z1;
                z1 = (b(1) * v - b(4) * y) + z2;
                z2 = b(2) * v - b(5) * y;
                P[2 * k] = z1.re;
                Q[2 * k] = z1.im;
                P[2 * k + 1] = z2.re;
                Q[2 * k + 1] = z2.im;
                v = y;
            }
            yRe[j * rows + i] = v.re;
            yIm[j * rows + i] = v.im;
        }
    }
}

// Sections (c0 .. c4) = (−a1, −a2, b0, b1, b2) as scipy's rows, a0 = 1 (imaginary plane: 0).
inline std::vector<double> rowsOf(const std::vector<double>& sections, double a0 = 1.0)
{
    std::vector<double> rows;
    for (size_t k = 0; k < sections.size() / 5; ++k) {
        const double* c = &sections[5 * k];
        for (double v : {c[2], c[3], c[4], a0, -c[0], -c[1]})
            rows.push_back(v);
    }
    return rows;
}

} // namespace referenceSosfilt

#endif
