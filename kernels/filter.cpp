// The inner kernels as the C library calls them, on the AVX path where avxChoice.h says so.
#include "filter.h"

#include "avxChoice.h"
#include "kernelPaths.h"

void filterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                double* state)
{
    (takeAvx(rows, columns, sectionCount) ? avx::filterReal : sse2::filterReal)(
        sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state);
}

void filterSplit(const double* sections, size_t sectionCount, const double* xRe,
                 const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                 ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    (takeAvx(rows, columns, sectionCount) ? avx::filterSplit : sse2::filterSplit)(
        sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride, columnStride,
        state);
}

void filterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                   const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                   size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    (takeAvx(rows, columns, sectionCount) ? avx::filterComplex : sse2::filterComplex)(
        sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
        columnStride, state);
}
