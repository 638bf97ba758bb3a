// The inner kernels as the C library calls them, on the AVX path where avxChoice.h says so.
#include "filter.h"

#include "kernelPaths.h"

// On x86-64 a call takes the AVX path where avxChoice.h says so; every other machine has one path.
#if defined(__x86_64__)
#include "avxChoice.h"
#define TARQUEN_TAKEN_PATH(kernel) (takeAvx(rows, columns, sectionCount) ? avx::kernel : sse2::kernel)
#else
#define TARQUEN_TAKEN_PATH(kernel) baseline::kernel
#endif

void filterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                double* state)
{
    TARQUEN_TAKEN_PATH(filterReal)(
        sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state);
}

void filterSplit(const double* sections, size_t sectionCount, const double* xRe,
                 const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                 ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    TARQUEN_TAKEN_PATH(filterSplit)(
        sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride, columnStride,
        state);
}

void filterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                   const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                   size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    TARQUEN_TAKEN_PATH(filterComplex)(
        sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
        columnStride, state);
}
