// The plain one-section-at-a-time loop, written out here apart from the module's kernels so that
// it can judge them: every kernel, however it is arranged, must give these bits. The state lives
// in plain vectors; nothing is shared with the code under test.
#ifndef TARQUEN_TESTS_REFERENCECASCADE_H
#define TARQUEN_TESTS_REFERENCECASCADE_H

#include <cstddef>
#include <vector>

namespace reference {

// Real sections on one real plane, columns x rows, column-major.
inline std::vector<double> cascadeReal(const std::vector<double>& x,
                                       const std::vector<double>& sections, size_t rows,
                                       size_t columns)
{
    const size_t L = sections.size() / 5;
    std::vector<double> y(rows * columns);
    for (size_t j = 0; j < columns; ++j) {
        std::vector<double> s1(L, 0.0), s2(L, 0.0);
        for (size_t i = 0; i < rows; ++i) {
            double v = x[j * rows + i];
            for (size_t k = 0; k < L; ++k) {
                const double* c = &sections[5 * k];
                double a = c[0] * s1[k];
                double w = a + v;
                double b = c[1] * s2[k];
                w = w + b;
                double p = c[2] * w;
                double q = c[3] * s1[k];
                double r = c[4] * s2[k];
                double u = (p + q) + r;
                s2[k] = s1[k];
                s1[k] = w;
                v = u;
            }
            y[j * rows + i] = v;
        }
    }
    return y;
}

struct Planes {
    std::vector<double> re, im;
};

// Complex sections on complex data; real data is passed with an all +0 imaginary plane.
inline Planes cascadeComplex(const Planes& x, const Planes& sections, size_t rows,
                             size_t columns)
{
    const size_t L = sections.re.size() / 5;
    Planes y{std::vector<double>(rows * columns), std::vector<double>(rows * columns)};
    for (size_t j = 0; j < columns; ++j) {
        std::vector<double> s1r(L, 0.0), s1i(L, 0.0), s2r(L, 0.0), s2i(L, 0.0);
        for (size_t i = 0; i < rows; ++i) {
            double vr = x.re[j * rows + i], vi = x.im[j * rows + i];
            for (size_t k = 0; k < L; ++k) {
                const double* cr = &sections.re[5 * k];
                const double* ci = &sections.im[5 * k];
                // (cr + i ci)(sr + i si): real part sr cr - si ci, imaginary part si cr + sr ci.
                auto mulRe = [](double c_r, double c_i, double s_r, double s_i) {
                    double a = s_r * c_r, b = s_i * c_i;
                    return a - b;
                };
                auto mulIm = [](double c_r, double c_i, double s_r, double s_i) {
                    double a = s_i * c_r, b = s_r * c_i;
                    return a + b;
                };
                double wr = (mulRe(cr[0], ci[0], s1r[k], s1i[k]) + vr) +
                            mulRe(cr[1], ci[1], s2r[k], s2i[k]);
                double wi = (mulIm(cr[0], ci[0], s1r[k], s1i[k]) + vi) +
                            mulIm(cr[1], ci[1], s2r[k], s2i[k]);
                double ur = (mulRe(cr[2], ci[2], wr, wi) + mulRe(cr[3], ci[3], s1r[k], s1i[k])) +
                            mulRe(cr[4], ci[4], s2r[k], s2i[k]);
                double ui = (mulIm(cr[2], ci[2], wr, wi) + mulIm(cr[3], ci[3], s1r[k], s1i[k])) +
                            mulIm(cr[4], ci[4], s2r[k], s2i[k]);
                s2r[k] = s1r[k];
                s2i[k] = s1i[k];
                s1r[k] = wr;
                s1i[k] = wi;
                vr = ur;
                vi = ui;
            }
            y.re[j * rows + i] = vr;
            y.im[j * rows + i] = vi;
        }
    }
    return y;
}

} // namespace reference

#endif
