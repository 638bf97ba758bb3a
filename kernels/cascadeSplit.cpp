#include "../host/krMemory.h"
#include "cascade.h"
#include "saturatingProduct.h"
#include "sectionStep.h"

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    // The real plane's state, then the imaginary plane's, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    for (size_t j = 0; j < columns; ++j) {
        double* sliceRe = state + 2 * sectionCount * j;
        double* sliceIm = sliceRe + stateCount;
        for (size_t i = 0; i < rows; ++i) {
            double vr = xRe[j * rows + i];
            double vi = xIm[j * rows + i];
            for (size_t k = 0; k < sectionCount; ++k) {
                const double* c = sections + 5 * k;
                vr = sectionStep(c, sliceRe[2 * k], sliceRe[2 * k + 1], vr);
                vi = sectionStep(c, sliceIm[2 * k], sliceIm[2 * k + 1], vi);
            }
            yRe[j * rows + i] = vr;
            yIm[j * rows + i] = vi;
        }
    }
    krFree(state);
}
