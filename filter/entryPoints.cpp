// The C library's entry points: the checks, then the inner kernels over the caller's layout.
#include "callChecks.h"
#include "kernels/filter.h"
#include "tarquen/filter.h"

int tarquenFilterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                      size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                      double* state)
{
    const int refused = checkCall({sectionCount, sections != nullptr, x && y && state, true, 1,
                                   rows, columns, rowStride, columnStride});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterReal(sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state);
    return 0;
}

int tarquenFilterSplit(const double* sections, size_t sectionCount, const double* xRe,
                       const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                       ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    const int refused =
        checkCall({sectionCount, sections != nullptr, xRe && xIm && yRe && yIm && state,
                   yRe != yIm, 2, rows, columns, rowStride, columnStride});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                columnStride, state);
    return 0;
}

int tarquenFilterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                         const double* xRe, const double* xIm, double* yRe, double* yIm,
                         size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                         double* state)
{
    const int refused = checkCall({sectionCount, sectionsRe && sectionsIm,
                                   xRe && yRe && yIm && state, yRe != yIm, 2, rows, columns,
                                   rowStride, columnStride});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterComplex(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, columns,
                  rowStride, columnStride, state);
    return 0;
}
