#include "../host/krMemory.h"
#include "cascade.h"
#include "saturatingProduct.h"
#include "sectionStep.h"

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    // Real parts of the delay values, then their imaginary parts, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    for (size_t j = 0; j < columns; ++j) {
        double* p = state + 2 * sectionCount * j;
        double* q = p + stateCount;
        for (size_t i = 0; i < rows; ++i) {
            ComplexValue v = {xRe[j * rows + i], dataIsComplex ? xIm[j * rows + i] : +0.0};
            for (size_t k = 0; k < sectionCount; ++k) {
                ComplexValue s1 = {p[2 * k], q[2 * k]};
                ComplexValue s2 = {p[2 * k + 1], q[2 * k + 1]};
                v = sectionStep(sectionsRe + 5 * k, sectionsIm + 5 * k, s1, s2, v);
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
