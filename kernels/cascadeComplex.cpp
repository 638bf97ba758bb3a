#include "../host/krMemory.h"
#include "kernelPaths.h"
#include "saturatingProduct.h"

namespace TARQUEN_ISA {

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    // Real parts of the delay values, then their imaginary parts, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    filterComplex(sectionsRe, sectionsIm, sectionCount, xRe, dataIsComplex ? xIm : nullptr, yRe,
                  yIm, rows, columns, 1, ptrdiff_t(rows), state);
    krFree(state);
}

} // namespace TARQUEN_ISA
