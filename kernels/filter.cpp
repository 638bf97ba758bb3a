// The dispatcher: each call of the inner kernels on the path avxChoice.h picks for its size, from
// the one list of paths (kernelPaths.h). On any machine but x86-64 there is one path.
#include "filter.h"

#include "kernelPaths.h"
#if defined(__x86_64__)
#include "avxChoice.h"
#endif

namespace {

// Gives the forms with two doubles of state their entry points: a call picks one entry of the
// form's path table from its rows, columns and section count, then hands its arguments on
// unchanged to that entry's kernel. The running state lives in the caller's array, so a stream
// continues from one call to the next.
template <class Form>
const KernelPath<Form>& pathFor(size_t rows, size_t columns, size_t sectionCount)
{
    // The real kernel steps the state by 2·sectionCount doubles a column, so a wider form's
    // columns would overlap: with 3 sections, ExactForm's column 1 starts at 12, not 6.
    static_assert(Form::stateWidth == 2, "the kernels keep two doubles of state a section");
#if defined(__x86_64__)
    return kernelPaths<Form>[takeAvx(rows, columns, sectionCount) ? avxPath : baselinePath];
#else
    (void)rows, (void)columns, (void)sectionCount;
    return kernelPaths<Form>[baselinePath];
#endif
}

} // namespace

template <class Form>
void filterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                double* state)
{
    pathFor<Form>(rows, columns, sectionCount)
        .filterReal(sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state);
}

template <class Form>
void filterSplit(const double* sections, size_t sectionCount, const double* xRe,
                 const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                 ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    pathFor<Form>(rows, columns, sectionCount)
        .filterSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                     columnStride, state);
}

template <class Form>
void filterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                   const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                   size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    // A null xIm goes through as it is, so each path's kernel must itself take it as real data.
    pathFor<Form>(rows, columns, sectionCount)
        .filterComplex(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, columns,
                       rowStride, columnStride, state);
}

// filter.h only declares these templates, so the bodies that other files link against are
// instantiated here.
TARQUEN_FOR_EACH_FORM(TARQUEN_FILTER_REAL_OF_FORM)
TARQUEN_FOR_EACH_FORM(TARQUEN_FILTER_SPLIT_OF_FORM)
TARQUEN_FOR_EACH_FORM(TARQUEN_FILTER_COMPLEX_OF_FORM)
