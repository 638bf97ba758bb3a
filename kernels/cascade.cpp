// The module's kernels: a zero state from the host for every column, the inner kernel in the
// module's direct form over column-major data, the state released.
#include "cascade.h"

#include "../host/krMemory.h"
#include "dispatch/filter.h"
#include "saturatingProduct.h"

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    auto* state = static_cast<double*>(krCalloc(stateCount, sizeof(double)));
    filterReal<DirectForm>(sections, sectionCount, x, y, rows, columns, 1, ptrdiff_t(rows),
                           state);
    krFree(state);
}

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    // The real plane's state, then the imaginary plane's, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    filterSplit<DirectForm>(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, 1,
                            ptrdiff_t(rows), state);
    krFree(state);
}

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    // Real parts of the delay values, then their imaginary parts, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    filterComplex<DirectForm>(sectionsRe, sectionsIm, sectionCount, xRe,
                              dataIsComplex ? xIm : nullptr, yRe, yIm, rows, columns, 1,
                              ptrdiff_t(rows), state);
    krFree(state);
}
