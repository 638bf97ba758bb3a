// The exact form's cascades as the C library calls them, on the AVX path where avxChoice.h says
// so. Complex data through real sections is two real planes apart, each with its half of the
// state.
#include "filterExact.h"

#include "avxChoice.h"

void filterRealExact(const double* sections, size_t sectionCount, const double* x, double* y,
                     size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                     double* state)
{
    (takeAvx(rows, columns, sectionCount) ? avx::filterRealExact : sse2::filterRealExact)(
        sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state);
}

void filterSplitExact(const double* sections, size_t sectionCount, const double* xRe,
                      const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                      ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    auto* const kernel =
        takeAvx(rows, columns, sectionCount) ? avx::filterRealExact : sse2::filterRealExact;
    kernel(sections, sectionCount, xRe, yRe, rows, columns, rowStride, columnStride, state);
    kernel(sections, sectionCount, xIm, yIm, rows, columns, rowStride, columnStride,
           state + 4 * sectionCount * columns);
}
