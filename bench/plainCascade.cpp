// The plain kernels as they were first written, kept in the benchmark as the yardstick for the
// module's kernels: one sample at a time, one section at a time, every delay value read from and
// written back to the state block at every step. Nothing here is shared with kernels/; each kernel
// is compiled apart from the benchmark loop, as the module's are.
#include "plainCascade.h"

#include "host/krMemory.h"

namespace plain {

namespace {

// w = (c0·s1 + v) + c1·s2, u = (c2·w + c3·s1) + c4·s2, s2 <- s1, s1 <- w.
double step(const double* c, double& s1, double& s2, double v)
{
    const double w = (c[0] * s1 + v) + c[1] * s2;
    const double u = (c[2] * w + c[3] * s1) + c[4] * s2;
    s2 = s1;
    s1 = w;
    return u;
}

struct Complex {
    double re, im;
};

Complex multiply(Complex c, Complex s)
{
    return {s.re * c.re - s.im * c.im, s.im * c.re + s.re * c.im};
}

Complex step(const double* cRe, const double* cIm, Complex& s1, Complex& s2, Complex v)
{
    const Complex c0s1 = multiply({cRe[0], cIm[0]}, s1);
    const Complex c1s2 = multiply({cRe[1], cIm[1]}, s2);
    const Complex w = {(c0s1.re + v.re) + c1s2.re, (c0s1.im + v.im) + c1s2.im};
    const Complex c2w = multiply({cRe[2], cIm[2]}, w);
    const Complex c3s1 = multiply({cRe[3], cIm[3]}, s1);
    const Complex c4s2 = multiply({cRe[4], cIm[4]}, s2);
    const Complex u = {(c2w.re + c3s1.re) + c4s2.re, (c2w.im + c3s1.im) + c4s2.im};
    s2 = s1;
    s1 = w;
    return u;
}

} // namespace

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    auto* state = static_cast<double*>(krCalloc(stateCount, sizeof(double)));
    for (size_t j = 0; j < columns; ++j) {
        double* slice = state + 2 * sectionCount * j;
        for (size_t i = 0; i < rows; ++i) {
            double v = x[j * rows + i];
            for (size_t k = 0; k < sectionCount; ++k)
                v = step(sections + 5 * k, slice[2 * k], slice[2 * k + 1], v);
            y[j * rows + i] = v;
        }
    }
    krFree(state);
}

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    auto* state = static_cast<double*>(krCalloc(2 * stateCount, sizeof(double)));
    for (size_t j = 0; j < columns; ++j) {
        double* sliceRe = state + 2 * sectionCount * j;
        double* sliceIm = sliceRe + stateCount;
        for (size_t i = 0; i < rows; ++i) {
            double vr = xRe[j * rows + i];
            double vi = xIm[j * rows + i];
            for (size_t k = 0; k < sectionCount; ++k) {
                const double* c = sections + 5 * k;
                vr = step(c, sliceRe[2 * k], sliceRe[2 * k + 1], vr);
                vi = step(c, sliceIm[2 * k], sliceIm[2 * k + 1], vi);
            }
            yRe[j * rows + i] = vr;
            yIm[j * rows + i] = vi;
        }
    }
    krFree(state);
}

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    auto* state = static_cast<double*>(krCalloc(2 * stateCount, sizeof(double)));
    for (size_t j = 0; j < columns; ++j) {
        double* p = state + 2 * sectionCount * j;
        double* q = p + stateCount;
        for (size_t i = 0; i < rows; ++i) {
            Complex v = {xRe[j * rows + i], dataIsComplex ? xIm[j * rows + i] : +0.0};
            for (size_t k = 0; k < sectionCount; ++k) {
                Complex s1 = {p[2 * k], q[2 * k]};
                Complex s2 = {p[2 * k + 1], q[2 * k + 1]};
                v = step(sectionsRe + 5 * k, sectionsIm + 5 * k, s1, s2, v);
                p[2 * k] = s1.re;
                q[2 * k] = s1.im;
                p[2 * k + 1] = s2.re;
                q[2 * k + 1] = s2.im;
            }
            yRe[j * rows + i] = v.re;
            yIm[j * rows + i] = v.im;
        }
    }
    krFree(state);
}

} // namespace plain
