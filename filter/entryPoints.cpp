// The C library's entry points, made from the list of them (kernels/forms.h): for every set one of
// each kind, real, split and (where the set has it) complex, in the set's form, each the
// checks and then the inner kernels over the caller's layout, from the module's sections
// (ModuleSections) or from scipy's rows (ScipyRows). Every call, whatever the cascade's length,
// gives the bits of the form's kernels in one call on the whole cascade.
#include <cstring>
#include <type_traits>

#include "callChecks.h"
#include "kernels/dispatch/filter.h"
#include "tarquen/filter.h"

namespace {

// Cascades up to this long have their sections turned into the kernels' layout on the stack and
// go through the kernels in one call; longer ones a column and this many sections at a time,
// unless the form's kernels read the rows themselves.
constexpr size_t sectionsOnStack = 128;

// Tags for run: the sections in the form's own layout, or scipy's rows for the kernels that read
// them.
using FormLayout = std::false_type;
using RowsLayout = std::true_type;

// Form's kernels for sections in Layout.
template <class Form, class Layout>
constexpr auto realKernel()
{
    if constexpr (Layout::value)
        return &filterRealRows<Form>;
    else
        return &filterReal<Form>;
}
template <class Form, class Layout>
constexpr auto splitKernel()
{
    if constexpr (Layout::value)
        return &filterSplitRows<Form>;
    else
        return &filterSplit<Form>;
}
template <class Form, class Layout>
constexpr auto complexKernel()
{
    if constexpr (Layout::value)
        return &filterComplexRows<Form>;
    else
        return &filterComplex<Form>;
}

// Whether every section's a0 is exactly 1 (and, for complex sections, its imaginary part 0).
bool leadingCoefficientsOne(const double* rowsRe, const double* rowsIm, size_t sectionCount)
{
    for (size_t k = 0; k < sectionCount; ++k)
        if (rowsRe[6 * k + 3] != 1.0 || (rowsIm && rowsIm[6 * k + 3] != 0.0))
            return false;
    return true;
}

// a negated where that is exact, a NaN left as it is: a form that adds what the transposed form
// subtracts then gives a NaN a1 or a2 as the transposed form's NaN, sign included.
double negatedFeedback(double a)
{
    return a == a ? -a : a;
}

// Section k's row (b0, b1, b2, a0, a1, a2) in Form's layout (sectionForms.h): (a1, a2, b0, b1, b2)
// for a form that subtracts the feedback, as scipy does, so that a NaN a1 or a2 keeps its sign;
// (−a1, −a2, b0, b1, b2) for one that adds it.
template <class Form>
void sectionsFromRows(const double* rows, size_t sectionCount, double* sections)
{
    for (size_t k = 0; k < sectionCount; ++k) {
        const double* row = rows + 6 * k;
        double* s = sections + 5 * k;
        s[0] = Form::feedbackSubtracted ? row[4] : negatedFeedback(row[4]);
        s[1] = Form::feedbackSubtracted ? row[5] : negatedFeedback(row[5]);
        s[2] = row[0];
        s[3] = row[1];
        s[4] = row[2];
    }
}

// The module's five coefficients a section: taken as they are, the whole cascade in one call.
struct ModuleSections {
    static constexpr size_t doubles = 5;

    static int check(const CallShape& call, const double*, const double*)
    {
        return checkCall(call);
    }

    template <class Form, class Run>
    static void through(const double* const* sections, size_t, size_t sectionCount, size_t columns,
                        size_t, double* state, Run&& run)
    {
        run(FormLayout{}, sections[0], sections[1], sectionCount, 0, columns, state, true);
    }
};

// scipy's rows (b0, b1, b2, a0, a1, a2), each a0 exactly 1, turned into the kernels' layout.
struct ScipyRows {
    static constexpr size_t doubles = 6;

    // The checks of every call, then those of the rows.
    static int check(const CallShape& call, const double* rowsRe, const double* rowsIm)
    {
        const int refused = checkCall(call);
        if (refused)
            return refused;
        if (!leadingCoefficientsOne(rowsRe, rowsIm, call.sectionCount))
            return TARQUEN_ERROR_LEADING_COEFFICIENT;
        return 0;
    }

    // run(layout, sectionsRe, sectionsIm, count, firstColumn, columnCount, state, fromData) over
    // the rows (sos: planes planes of rows), without allocating. A form whose kernels read the
    // rows themselves takes the whole cascade at once, whatever its length; so does a cascade of
    // up to sectionsOnStack sections, turned into the kernels' layout on the stack. A longer one
    // in any other form goes each column through runs of sectionsOnStack sections one after
    // another, the first from the data to the result and the others on the result in place, each
    // with its part of the state copied out and back: those forms hand a section's output on as
    // a double, and every section sees the samples in the same order, so the bits are those of
    // one call. (The exact form hands it on as a pair, which only its kernels keep.)
    template <class Form, class Run>
    static void through(const double* const* sos, size_t planes, size_t sectionCount,
                        size_t columns, size_t statePlanes, double* zi, Run&& run)
    {
        if constexpr (FormKinds<Form>::readsRows)
            run(RowsLayout{}, sos[0], sos[1], sectionCount, 0, columns, zi, true);
        else
            converted<Form>(sos, planes, sectionCount, columns, statePlanes, zi, run);
    }

    template <class Form, class Run>
    static void converted(const double* const* sos, size_t planes, size_t sectionCount,
                          size_t columns, size_t statePlanes, double* zi, Run& run)
    {
        constexpr size_t width = Form::stateWidth;
        double sections[2 * 5 * sectionsOnStack];
        if (sectionCount <= sectionsOnStack) {
            for (size_t p = 0; p < planes; ++p)
                sectionsFromRows<Form>(sos[p], sectionCount, sections + p * 5 * sectionCount);
            run(FormLayout{}, sections, sections + 5 * sectionCount, sectionCount, 0, columns, zi,
                true);
            return;
        }
        double state[2 * width * sectionsOnStack];
        const size_t half = width * sectionCount * columns;
        for (size_t j = 0; j < columns; ++j)
            for (size_t first = 0; first < sectionCount; first += sectionsOnStack) {
                // No std::min or std::copy_n here: unoptimised, their instantiations would be
                // global symbols of the static library, beside its entry points.
                const size_t left = sectionCount - first;
                const size_t n = left < sectionsOnStack ? left : sectionsOnStack;
                for (size_t p = 0; p < planes; ++p)
                    sectionsFromRows<Form>(sos[p] + 6 * first, n, sections + p * 5 * n);
                double* part = zi + width * sectionCount * j + width * first;
                for (size_t h = 0; h < statePlanes; ++h)
                    std::memcpy(state + h * width * n, part + h * half, width * n * sizeof(double));
                run(FormLayout{}, sections, sections + 5 * n, n, j, 1, state, first == 0);
                for (size_t h = 0; h < statePlanes; ++h)
                    std::memcpy(part + h * half, state + h * width * n, width * n * sizeof(double));
            }
    }
};

// The checks count the state in pairs of doubles a section, per plane.
template <class Form>
constexpr size_t statePairs(size_t planes)
{
    static_assert(Form::stateWidth % 2 == 0, "a section's state is whole pairs of doubles");
    return planes * Form::stateWidth / 2;
}

template <class Form, class Sections>
int realEntry(const double* sections, size_t sectionCount, const double* x, double* y,
              size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
              double* state)
{
    const int refused = Sections::check(
        {sectionCount, Sections::doubles, sections != nullptr, x && y && state, true,
         statePairs<Form>(1), rows, columns, rowStride, columnStride, {x, nullptr}, {y, nullptr}},
        sections, nullptr);
    if (refused || rows == 0 || columns == 0)
        return refused;
    const double* planes[2] = {sections, nullptr};
    Sections::template through<Form>(
        planes, 1, sectionCount, columns, 1, state,
        [&](auto layout, const double* s, const double*, size_t count, size_t j, size_t n,
            double* slice, bool fromData) {
            const ptrdiff_t at = ptrdiff_t(j) * columnStride;
            realKernel<Form, decltype(layout)>()(s, count, (fromData ? x : y) + at, y + at, rows,
                                                 n, rowStride, columnStride, slice);
        });
    return 0;
}

template <class Form, class Sections>
int splitEntry(const double* sections, size_t sectionCount, const double* xRe, const double* xIm,
               double* yRe, double* yIm, size_t rows, size_t columns, ptrdiff_t rowStride,
               ptrdiff_t columnStride, double* state)
{
    const int refused = Sections::check(
        {sectionCount, Sections::doubles, sections != nullptr,
         xRe && xIm && yRe && yIm && state, yRe != yIm, statePairs<Form>(2), rows, columns,
         rowStride, columnStride, {xRe, xIm}, {yRe, yIm}},
        sections, nullptr);
    if (refused || rows == 0 || columns == 0)
        return refused;
    const double* planes[2] = {sections, nullptr};
    Sections::template through<Form>(
        planes, 1, sectionCount, columns, 2, state,
        [&](auto layout, const double* s, const double*, size_t count, size_t j, size_t n,
            double* slice, bool fromData) {
            const ptrdiff_t at = ptrdiff_t(j) * columnStride;
            splitKernel<Form, decltype(layout)>()(
                s, count, (fromData ? xRe : yRe) + at, (fromData ? xIm : yIm) + at, yRe + at,
                yIm + at, rows, n, rowStride, columnStride, slice);
        });
    return 0;
}

// xIm null: real data.
template <class Form, class Sections>
int complexEntry(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                 const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                 size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    const int refused = Sections::check(
        {sectionCount, Sections::doubles, sectionsRe && sectionsIm, xRe && yRe && yIm && state,
         yRe != yIm, statePairs<Form>(2), rows, columns, rowStride, columnStride, {xRe, xIm},
         {yRe, yIm}},
        sectionsRe, sectionsIm);
    if (refused || rows == 0 || columns == 0)
        return refused;
    const double* planes[2] = {sectionsRe, sectionsIm};
    Sections::template through<Form>(
        planes, 2, sectionCount, columns, 2, state,
        [&](auto layout, const double* sRe, const double* sIm, size_t count, size_t j, size_t n,
            double* slice, bool fromData) {
            // Past the first run the data is the result so far, which is complex.
            const ptrdiff_t at = ptrdiff_t(j) * columnStride;
            const double* im = fromData ? xIm : yIm;
            complexKernel<Form, decltype(layout)>()(
                sRe, sIm, count, (fromData ? xRe : yRe) + at, im ? im + at : nullptr, yRe + at,
                yIm + at, rows, n, rowStride, columnStride, slice);
        });
    return 0;
}

} // namespace

// Every set of entry points of the list, each with the declaration of tarquen/filter.h (which must
// declare it).
#define TARQUEN_ENTRY_POINT(name, Kind, entry, Form, Sections)                                    \
    static_assert(std::is_same_v<decltype(name), decltype(entry<Form, Sections>)>,              \
                  #name " is declared in tarquen/filter.h as its kind's entry points are");       \
    int name(Kind##Arguments) { return entry<Form, Sections>(Kind##Names); }

#define RealArguments                                                                             \
    const double *sections, size_t sectionCount, const double *x, double *y, size_t rows,        \
        size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double *state
#define RealNames sections, sectionCount, x, y, rows, columns, rowStride, columnStride, state
#define SplitArguments                                                                            \
    const double *sections, size_t sectionCount, const double *xRe, const double *xIm,           \
        double *yRe, double *yIm, size_t rows, size_t columns, ptrdiff_t rowStride,               \
        ptrdiff_t columnStride, double *state
#define SplitNames                                                                                \
    sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride, columnStride, state
#define ComplexArguments                                                                          \
    const double *sectionsRe, const double *sectionsIm, size_t sectionCount, const double *xRe,  \
        const double *xIm, double *yRe, double *yIm, size_t rows, size_t columns,                 \
        ptrdiff_t rowStride, ptrdiff_t columnStride, double *state
#define ComplexNames                                                                              \
    sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, columns, rowStride,          \
        columnStride, state

#define TARQUEN_COMPLEX_ENTRY_withComplex(Form, stem, Sections)                                   \
    static_assert(FormKinds<Form>::complex, #Form " has a complex kernel for its entry point");  \
    TARQUEN_ENTRY_POINT(tarquen##stem##Complex, Complex, complexEntry, Form, Sections)
#define TARQUEN_COMPLEX_ENTRY_realOnly(Form, stem, Sections)
#define TARQUEN_ENTRY_POINTS(stem, Form, Sections, kinds)                                         \
    TARQUEN_ENTRY_POINT(tarquen##stem##Real, Real, realEntry, Form, Sections)                     \
    TARQUEN_ENTRY_POINT(tarquen##stem##Split, Split, splitEntry, Form, Sections)                  \
    TARQUEN_COMPLEX_ENTRY_##kinds(Form, stem, Sections)
TARQUEN_FOR_EACH_ENTRY_POINTS(TARQUEN_ENTRY_POINTS)
