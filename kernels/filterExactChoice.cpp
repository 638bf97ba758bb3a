// The exact form's cascades on the path avxChoice.h picks for the call's size, from the one list
// of paths (kernelPaths.h).
#if defined(__x86_64__)
#include "avxChoice.h"
#endif
#include "filter.h"
#include "kernelPaths.h"

namespace {

// Routes the exact form's three cascades, as full specialisations of the templates in filter.h, to
// one entry of its path table chosen by the call's size. Pieces of one stream may differ in size
// and so take different paths on the same state array; that works because the paths share the
// state layout and give the same bits.
const KernelPath<ExactForm>& exactPathFor(size_t rows, size_t columns, size_t sectionCount)
{
#if defined(__x86_64__)
    return kernelPaths<ExactForm>[takeAvx(rows, columns, sectionCount) ? avxPath : baselinePath];
#else
    (void)rows, (void)columns, (void)sectionCount;
    return kernelPaths<ExactForm>[baselinePath];
#endif
}

} // namespace

template <>
void filterReal<ExactForm>(const double* sections, size_t sectionCount, const double* x,
                           double* y, size_t rows, size_t columns, ptrdiff_t rowStride,
                           ptrdiff_t columnStride, double* state)
{
    exactPathFor(rows, columns, sectionCount)
        .filterReal(sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state);
}

// A specialisation of its own, since the general template in filter.cpp asserts two doubles of
// state a section and this form keeps four.
template <>
void filterSplit<ExactForm>(const double* sections, size_t sectionCount, const double* xRe,
                            const double* xIm, double* yRe, double* yIm, size_t rows,
                            size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                            double* state)
{
    exactPathFor(rows, columns, sectionCount)
        .filterSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                     columnStride, state);
}

template <>
void filterComplex<ExactForm>(const double* sectionsRe, const double* sectionsIm,
                              size_t sectionCount, const double* xRe, const double* xIm,
                              double* yRe, double* yIm, size_t rows, size_t columns,
                              ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    // The state goes on whole, and the kernel finds the imaginary half from columns: with 3
    // sections and 2 columns it starts at 4·3·2 = 24, and column 1's imaginary slice at 36.
    exactPathFor(rows, columns, sectionCount)
        .filterComplex(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, columns,
                       rowStride, columnStride, state);
}
