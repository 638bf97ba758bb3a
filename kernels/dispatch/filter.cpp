// The dispatcher: every call of the inner kernels, in every form, on the path pathChoice.h picks,
// from the one table of paths (kernelPaths.h).
#include "filter.h"

#include "kernelPaths.h"
#include "pathChoice.h"

// Indexes the form's table with the path chosen for this call and jumps through the function
// pointer. The arguments pass unchanged, so layout and state rules are those of the kernel itself.
template <class Form>
void filterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                double* state)
{
    kernelPaths<Form>[choosePath()]
        .filterReal(sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state);
}

// state stays one pointer to both planes' halves; splitting it is left to the kernel.
template <class Form>
void filterSplit(const double* sections, size_t sectionCount, const double* xRe,
                 const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                 ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    kernelPaths<Form>[choosePath()]
        .filterSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                     columnStride, state);
}

template <class Form>
void filterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                   const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                   size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    kernelPaths<Form>[choosePath()]
        .filterComplex(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, columns,
                       rowStride, columnStride, state);
}

// Here rows points to the coefficients and rowCount is the number of samples in a column. Section
// 2 starts at rows + 12, not at 10 as with five coefficients, so the call must go through
// fromRows.
template <class Form>
void filterRealRows(const double* rows, size_t sectionCount, const double* x, double* y,
                    size_t rowCount, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                    double* state)
{
    kernelPaths<Form>[choosePath()]
        .fromRows.filterReal(rows, sectionCount, x, y, rowCount, columns, rowStride, columnStride,
                             state);
}

template <class Form>
void filterSplitRows(const double* rows, size_t sectionCount, const double* xRe,
                     const double* xIm, double* yRe, double* yIm, size_t rowCount,
                     size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    kernelPaths<Form>[choosePath()]
        .fromRows.filterSplit(rows, sectionCount, xRe, xIm, yRe, yIm, rowCount, columns,
                              rowStride, columnStride, state);
}

// fromRows.filterComplex is set only for forms that both read rows and have a complex kernel, the
// same forms for which this is instantiated below.
template <class Form>
void filterComplexRows(const double* rowsRe, const double* rowsIm, size_t sectionCount,
                       const double* xRe, const double* xIm, double* yRe, double* yIm,
                       size_t rowCount, size_t columns, ptrdiff_t rowStride,
                       ptrdiff_t columnStride, double* state)
{
    kernelPaths<Form>[choosePath()]
        .fromRows.filterComplex(rowsRe, rowsIm, sectionCount, xRe, xIm, yRe, yIm, rowCount,
                                columns, rowStride, columnStride, state);
}

// The macros from here on pick instantiations by pasting a form's kernels and kinds onto a macro
// name; an empty macro means that the form has no such function.
#define TARQUEN_COMPLEX_OF_withComplex(Form) TARQUEN_FILTER_COMPLEX_OF_FORM(Form)
#define TARQUEN_COMPLEX_OF_realOnly(Form)
#define TARQUEN_ROWS_OF_cascade(Form, kinds)
// Forms with exact kernels also get the functions that read rows, and kinds is passed on to decide
// whether the complex one is among them.
#define TARQUEN_ROWS_OF_exact(Form, kinds)                                                        \
    template TARQUEN_FILTER_REAL(filterRealRows<Form>);                                           \
    template TARQUEN_FILTER_SPLIT(filterSplitRows<Form>);                                         \
    TARQUEN_ROWS_COMPLEX_OF_##kinds(Form)
#define TARQUEN_ROWS_COMPLEX_OF_withComplex(Form)                                                 \
    template TARQUEN_FILTER_COMPLEX(filterComplexRows<Form>);
#define TARQUEN_ROWS_COMPLEX_OF_realOnly(Form)
#define TARQUEN_DISPATCH_FORM(Form, kernels, kinds)                                               \
    TARQUEN_FILTER_REAL_OF_FORM(Form)                                                             \
    TARQUEN_FILTER_SPLIT_OF_FORM(Form)                                                            \
    TARQUEN_COMPLEX_OF_##kinds(Form)                                                              \
    TARQUEN_ROWS_OF_##kernels(Form, kinds)
// The templates are defined only in this source file, so callers elsewhere link against these
// instantiations. A cascade, withComplex form yields filterReal, filterSplit and filterComplex; an
// exact, realOnly form yields filterReal, filterSplit, filterRealRows and filterSplitRows.
TARQUEN_FOR_EACH_FORM(TARQUEN_DISPATCH_FORM)
