// The C library's entry points: the checks, then the inner kernels over the caller's layout, in
// the module's direct form (tarquenFilter*), in scipy's transposed form from scipy's rows
// (tarquenSosfilt*), or in the exact form from sections (tarquenFilterExact*) or scipy's rows
// (tarquenSosfiltExact*).
#include <cstring>
#include <type_traits>

#include "callChecks.h"
#include "kernels/filter.h"
#include "tarquen/filter.h"

namespace {

// Cascades up to this long have their sections turned into the kernels' layout on the stack and
// go through the kernels in one call; longer ones a column and this many sections at a time.
constexpr size_t sectionsOnStack = 128;

// Whether every section's a0 is exactly 1 (and, for complex sections, its imaginary part 0).
bool leadingCoefficientsOne(const double* rowsRe, const double* rowsIm, size_t sectionCount)
{
    for (size_t k = 0; k < sectionCount; ++k)
        if (rowsRe[6 * k + 3] != 1.0 || (rowsIm && rowsIm[6 * k + 3] != 0.0))
            return false;
    return true;
}

// a negated where that is exact, a NaN left as it is: the exact form adds what the transposed
// form subtracts, and a NaN a1 or a2 then gives the NaN of the transposed form, sign included.
double negatedFeedback(double a)
{
    return a == a ? -a : a;
}

// Section k's row (b0, b1, b2, a0, a1, a2) in Form's layout (sectionForms.h): the transposed
// form's (a1, a2, b0, b1, b2), which it subtracts so that a NaN a1 or a2 keeps its sign, as in
// scipy; the exact form's (−a1, −a2, b0, b1, b2), which it adds.
template <class Form>
void sectionsFromRows(const double* rows, size_t sectionCount, double* sections)
{
    constexpr bool subtracted = std::is_same_v<Form, TransposedForm>;
    for (size_t k = 0; k < sectionCount; ++k) {
        const double* row = rows + 6 * k;
        double* s = sections + 5 * k;
        s[0] = subtracted ? row[4] : negatedFeedback(row[4]);
        s[1] = subtracted ? row[5] : negatedFeedback(row[5]);
        s[2] = row[0];
        s[3] = row[1];
        s[4] = row[2];
    }
}

// run(sectionsRe, sectionsIm, count, firstColumn, columnCount, state, fromData) over scipy's rows
// in Form's layout (sos: planes planes of rows), without allocating: the whole cascade at
// once, or for a long one, each column through runs of sectionsOnStack sections one after another,
// the first from the data to the result and the others on the result in place, each with its part
// of zi (width doubles a section) copied out and back. Every section sees the samples in the same
// order, so the bits are those of one call.
template <class Form, class Run>
void throughSections(const double* const* sos, size_t planes, size_t sectionCount,
                     size_t columns, size_t statePlanes, double* zi, Run&& run)
{
    constexpr size_t width = Form::stateWidth;
    double sections[2 * 5 * sectionsOnStack];
    if (sectionCount <= sectionsOnStack) {
        for (size_t p = 0; p < planes; ++p)
            sectionsFromRows<Form>(sos[p], sectionCount, sections + p * 5 * sectionCount);
        run(sections, sections + 5 * sectionCount, sectionCount, 0, columns, zi, true);
        return;
    }
    double state[2 * ExactForm::stateWidth * sectionsOnStack];
    const size_t half = width * sectionCount * columns;
    for (size_t j = 0; j < columns; ++j)
        for (size_t first = 0; first < sectionCount; first += sectionsOnStack) {
            // No std::min or std::copy_n here: unoptimised, their instantiations would be global
            // symbols of the static library, beside its entry points.
            const size_t left = sectionCount - first;
            const size_t n = left < sectionsOnStack ? left : sectionsOnStack;
            for (size_t p = 0; p < planes; ++p)
                sectionsFromRows<Form>(sos[p] + 6 * first, n, sections + p * 5 * n);
            double* part = zi + width * (sectionCount * j + first);
            for (size_t h = 0; h < statePlanes; ++h)
                std::memcpy(state + h * width * n, part + h * half, width * n * sizeof(double));
            run(sections, sections + 5 * n, n, j, 1, state, first == 0);
            for (size_t h = 0; h < statePlanes; ++h)
                std::memcpy(part + h * half, state + h * width * n, width * n * sizeof(double));
        }
}

// The checks of every call, then those of scipy's rows.
int checkRows(const CallShape& call, const double* rowsRe, const double* rowsIm)
{
    const int refused = checkCall(call);
    if (refused)
        return refused;
    if (!leadingCoefficientsOne(rowsRe, rowsIm, call.sectionCount))
        return TARQUEN_ERROR_LEADING_COEFFICIENT;
    return 0;
}

} // namespace

int tarquenFilterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                      size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                      double* state)
{
    const int refused = checkCall({sectionCount, 5, sections != nullptr, x && y && state, true, 1,
                                   rows, columns, rowStride, columnStride, {x, nullptr},
                                   {y, nullptr}});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterReal<DirectForm>(sections, sectionCount, x, y, rows, columns, rowStride, columnStride,
                           state);
    return 0;
}

int tarquenFilterSplit(const double* sections, size_t sectionCount, const double* xRe,
                       const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                       ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    const int refused =
        checkCall({sectionCount, 5, sections != nullptr, xRe && xIm && yRe && yIm && state,
                   yRe != yIm, 2, rows, columns, rowStride, columnStride, {xRe, xIm}, {yRe, yIm}});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterSplit<DirectForm>(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                            columnStride, state);
    return 0;
}

int tarquenFilterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                         const double* xRe, const double* xIm, double* yRe, double* yIm,
                         size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                         double* state)
{
    const int refused = checkCall({sectionCount, 5, sectionsRe && sectionsIm,
                                   xRe && yRe && yIm && state, yRe != yIm, 2, rows, columns,
                                   rowStride, columnStride, {xRe, xIm}, {yRe, yIm}});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterComplex<DirectForm>(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows,
                              columns, rowStride, columnStride, state);
    return 0;
}

// The exact form keeps four doubles a section, two pairs: the size checks count pairs.
int tarquenFilterExactReal(const double* sections, size_t sectionCount, const double* x,
                           double* y, size_t rows, size_t columns, ptrdiff_t rowStride,
                           ptrdiff_t columnStride, double* state)
{
    const int refused = checkCall({sectionCount, 5, sections != nullptr, x && y && state, true, 2,
                                   rows, columns, rowStride, columnStride, {x, nullptr},
                                   {y, nullptr}});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterReal<ExactForm>(sections, sectionCount, x, y, rows, columns, rowStride, columnStride,
                          state);
    return 0;
}

int tarquenFilterExactSplit(const double* sections, size_t sectionCount, const double* xRe,
                            const double* xIm, double* yRe, double* yIm, size_t rows,
                            size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                            double* state)
{
    const int refused =
        checkCall({sectionCount, 5, sections != nullptr, xRe && xIm && yRe && yIm && state,
                   yRe != yIm, 4, rows, columns, rowStride, columnStride, {xRe, xIm}, {yRe, yIm}});
    if (refused || rows == 0 || columns == 0)
        return refused;
    filterSplit<ExactForm>(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                           columnStride, state);
    return 0;
}

int tarquenSosfiltReal(const double* sos, size_t sectionCount, const double* x, double* y,
                       size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                       double* zi)
{
    const int refused = checkRows({sectionCount, 6, sos != nullptr, x && y && zi, true, 1, rows,
                                   columns, rowStride, columnStride, {x, nullptr}, {y, nullptr}},
                                  sos, nullptr);
    if (refused || rows == 0 || columns == 0)
        return refused;
    throughSections<TransposedForm>(&sos, 1, sectionCount, columns, 1, zi,
                    [&](const double* sections, const double*, size_t count, size_t j, size_t n,
                        double* state, bool fromData) {
                        const ptrdiff_t at = ptrdiff_t(j) * columnStride;
                        filterReal<TransposedForm>(sections, count, (fromData ? x : y) + at,
                                                   y + at, rows, n, rowStride, columnStride,
                                                   state);
                    });
    return 0;
}

int tarquenSosfiltSplit(const double* sos, size_t sectionCount, const double* xRe,
                        const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                        ptrdiff_t rowStride, ptrdiff_t columnStride, double* zi)
{
    const int refused =
        checkRows({sectionCount, 6, sos != nullptr, xRe && xIm && yRe && yIm && zi, yRe != yIm, 2,
                   rows, columns, rowStride, columnStride, {xRe, xIm}, {yRe, yIm}},
                  sos, nullptr);
    if (refused || rows == 0 || columns == 0)
        return refused;
    throughSections<TransposedForm>(&sos, 1, sectionCount, columns, 2, zi,
                    [&](const double* sections, const double*, size_t count, size_t j, size_t n,
                        double* state, bool fromData) {
                        const ptrdiff_t at = ptrdiff_t(j) * columnStride;
                        filterSplit<TransposedForm>(sections, count, (fromData ? xRe : yRe) + at,
                                                    (fromData ? xIm : yIm) + at, yRe + at,
                                                    yIm + at, rows, n, rowStride, columnStride,
                                                    state);
                    });
    return 0;
}

int tarquenSosfiltComplex(const double* sosRe, const double* sosIm, size_t sectionCount,
                          const double* xRe, const double* xIm, double* yRe, double* yIm,
                          size_t rows, size_t columns, ptrdiff_t rowStride,
                          ptrdiff_t columnStride, double* zi)
{
    const int refused = checkRows({sectionCount, 6, sosRe && sosIm, xRe && yRe && yIm && zi,
                                   yRe != yIm, 2, rows, columns, rowStride, columnStride,
                                   {xRe, xIm}, {yRe, yIm}},
                                  sosRe, sosIm);
    if (refused || rows == 0 || columns == 0)
        return refused;
    const double* planes[2] = {sosRe, sosIm};
    throughSections<TransposedForm>(planes, 2, sectionCount, columns, 2, zi,
                    [&](const double* sectionsRe, const double* sectionsIm, size_t count,
                        size_t j, size_t n, double* state, bool fromData) {
                        // Past the first run the data is the result so far, which is complex.
                        const ptrdiff_t at = ptrdiff_t(j) * columnStride;
                        const double* im = fromData ? xIm : yIm;
                        filterComplex<TransposedForm>(sectionsRe, sectionsIm, count,
                                                      (fromData ? xRe : yRe) + at,
                                                      im ? im + at : nullptr, yRe + at, yIm + at,
                                                      rows, n, rowStride, columnStride, state);
                    });
    return 0;
}

// The exact form from scipy's rows: four doubles a section, two pairs, as tarquenFilterExact*.
int tarquenSosfiltExactReal(const double* sos, size_t sectionCount, const double* x, double* y,
                            size_t rows, size_t columns, ptrdiff_t rowStride,
                            ptrdiff_t columnStride, double* zi)
{
    const int refused = checkRows({sectionCount, 6, sos != nullptr, x && y && zi, true, 2, rows,
                                   columns, rowStride, columnStride, {x, nullptr}, {y, nullptr}},
                                  sos, nullptr);
    if (refused || rows == 0 || columns == 0)
        return refused;
    throughSections<ExactForm>(&sos, 1, sectionCount, columns, 1, zi,
                    [&](const double* sections, const double*, size_t count, size_t j, size_t n,
                        double* state, bool fromData) {
                        const ptrdiff_t at = ptrdiff_t(j) * columnStride;
                        filterReal<ExactForm>(sections, count, (fromData ? x : y) + at, y + at,
                                              rows, n, rowStride, columnStride, state);
                    });
    return 0;
}

int tarquenSosfiltExactSplit(const double* sos, size_t sectionCount, const double* xRe,
                             const double* xIm, double* yRe, double* yIm, size_t rows,
                             size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                             double* zi)
{
    const int refused =
        checkRows({sectionCount, 6, sos != nullptr, xRe && xIm && yRe && yIm && zi, yRe != yIm, 4,
                   rows, columns, rowStride, columnStride, {xRe, xIm}, {yRe, yIm}},
                  sos, nullptr);
    if (refused || rows == 0 || columns == 0)
        return refused;
    throughSections<ExactForm>(&sos, 1, sectionCount, columns, 2, zi,
                    [&](const double* sections, const double*, size_t count, size_t j, size_t n,
                        double* state, bool fromData) {
                        const ptrdiff_t at = ptrdiff_t(j) * columnStride;
                        filterSplit<ExactForm>(sections, count, (fromData ? xRe : yRe) + at,
                                               (fromData ? xIm : yIm) + at, yRe + at, yIm + at,
                                               rows, n, rowStride, columnStride, state);
                    });
    return 0;
}

// The exact form keeps four doubles a section a plane, two pairs: the size checks count pairs.
int tarquenSosfiltExactComplex(const double* sosRe, const double* sosIm, size_t sectionCount,
                               const double* xRe, const double* xIm, double* yRe, double* yIm,
                               size_t rows, size_t columns, ptrdiff_t rowStride,
                               ptrdiff_t columnStride, double* zi)
{
    const int refused = checkRows({sectionCount, 6, sosRe && sosIm, xRe && yRe && yIm && zi,
                                   yRe != yIm, 4, rows, columns, rowStride, columnStride,
                                   {xRe, xIm}, {yRe, yIm}},
                                  sosRe, sosIm);
    if (refused || rows == 0 || columns == 0)
        return refused;
    const double* planes[2] = {sosRe, sosIm};
    throughSections<ExactForm>(
        planes, 2, sectionCount, columns, 2, zi,
        [&](const double* sectionsRe, const double* sectionsIm, size_t count, size_t j, size_t n,
            double* state, bool fromData) {
            // Past the first run the data is the result so far, rounded once a run: a cascade
            // longer than sectionsOnStack hands on rounded values, not pairs.
            const ptrdiff_t at = ptrdiff_t(j) * columnStride;
            const double* im = fromData ? xIm : yIm;
            filterComplex<ExactForm>(sectionsRe, sectionsIm, count, (fromData ? xRe : yRe) + at,
                                     im ? im + at : nullptr, yRe + at, yIm + at, rows, n,
                                     rowStride, columnStride, state);
        });
    return 0;
}
