// The kernels as the gateway calls them, on the AVX path where avxChoice.h says so.
#include "cascade.h"

#include "avxChoice.h"
#include "kernelPaths.h"

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    (takeAvx(rows, columns, sectionCount) ? avx::cascadeReal : sse2::cascadeReal)(
        x, y, sections, stateCount, columns, rows, sectionCount);
}

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    (takeAvx(rows, columns, sectionCount) ? avx::cascadeSplit : sse2::cascadeSplit)(
        xRe, xIm, yRe, yIm, sections, stateCount, columns, rows, sectionCount);
}

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    (takeAvx(rows, columns, sectionCount) ? avx::cascadeComplex : sse2::cascadeComplex)(
        xRe, xIm, yRe, yIm, sectionsRe, sectionsIm, dataIsComplex, stateCount, columns, rows,
        sectionCount);
}
