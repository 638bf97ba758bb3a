#include "../host/krMemory.h"
#include "kernelPaths.h"
#include "saturatingProduct.h"

namespace TARQUEN_ISA {

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    // The real plane's state, then the imaginary plane's, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    filterSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, 1, ptrdiff_t(rows),
                state);
    krFree(state);
}

} // namespace TARQUEN_ISA
