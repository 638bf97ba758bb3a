/*
 * Filters data through second-order sections with the C library, and maps form names to and from
 * their enum values through one table. filterThroughLibrary rearranges each section column into a
 * six-value row and picks one of six library calls by form and by which arguments are complex. The
 * result array is allocated first and its planes are handed to the library to fill, so each later
 * failure has to destroy it before returning null with a reason.
 */
#include "filterForms.h"

#include <tarquen/filter.h>

#include <new>
#include <vector>

namespace {
constexpr struct {
    const char* name;
    FilterForm form;
} formNames[] = {{"direct", FilterForm::direct},
                 {"transposed", FilterForm::transposed},
                 {"exact", FilterForm::exact}};

// One plane of the module's sections as scipy's rows: row k is (c2, c3, c4, a0, -c0, -c1), a0
// being 1 in the real plane and 0 in the imaginary one.
std::vector<double> sosRowsOf(const double* plane, size_t count, double a0)
{
    // Sections lie one after another, five values each. With a0 = 1, the column (0.5, -0.25, 1, 2,
    // 1) becomes the row (1, 2, 1, 1, -0.5, 0.25).
    std::vector<double> rows(6 * count);
    for (size_t k = 0; k < count; ++k) {
        const double* c = plane + 5 * k;
        double* row = rows.data() + 6 * k;
        row[0] = c[2];
        row[1] = c[3];
        row[2] = c[4];
        row[3] = a0;
        row[4] = -c[0];
        row[5] = -c[1];
    }
    return rows;
}
} // namespace

FilterForm filterFormNamed(std::string_view name)
{
    for (const auto& known : formNames)
        if (name == known.name)
            return known.form;
    return FilterForm::none;
}

const char* filterFormName(FilterForm form)
{
    for (const auto& known : formNames)
        if (form == known.form)
            return known.name;
    return "none";
}

krArray* filterThroughLibrary(FilterForm form, const krArray* sections, const krArray* data,
                              std::string& reason)
{
    // Any form but exact runs as transposed here, direct included, so the caller must divert
    // direct beforehand. It must also check that sections has 5 rows, as sosRowsOf reads five
    // values a column without checking.
    const bool exact = form == FilterForm::exact;
    const size_t count = krGetN(sections), rows = krGetM(data), columns = krGetN(data);
    const bool sectionsComplex = krIsComplex(sections), dataComplex = krIsComplex(data);
    const bool resultComplex = sectionsComplex || dataComplex;
    krArray* result = krCreateDoubleMatrix_730(rows, columns, resultComplex ? 1 : 0);
    if (!result) {
        reason = "out of memory while filtering";
        return nullptr;
    }
    int code = 0;
    try {
        const std::vector<double> sosRe = sosRowsOf(krGetPr(sections), count, 1);
        // Two delay values a section and channel (the exact form: each a pair hi + lo), twice
        // over for the two planes of a complex result, all zero: every channel from rest.
        std::vector<double> zi((exact ? 4 : 2) * count * columns * (resultComplex ? 2 : 1), 0.0);
        // Matrices are stored column by column: a channel's next sample is one double on, the next
        // channel rows doubles on.
        const ptrdiff_t rowStride = 1, columnStride = ptrdiff_t(rows);
        const double* xRe = krGetPr(data);
        // Stays null when only the sections are complex; the complex call below then gets a null
        // imaginary input.
        const double* xIm = dataComplex ? krGetPi(data) : nullptr;
        if (sectionsComplex) {
            const std::vector<double> sosIm = sosRowsOf(krGetPi(sections), count, 0);
            code = (exact ? tarquenSosfiltExactComplex : tarquenSosfiltComplex)(
                sosRe.data(), sosIm.data(), count, xRe, xIm, krGetPr(result), krGetPi(result),
                rows, columns, rowStride, columnStride, zi.data());
        } else if (dataComplex) {
            code = (exact ? tarquenSosfiltExactSplit : tarquenSosfiltSplit)(
                sosRe.data(), count, xRe, xIm, krGetPr(result), krGetPi(result), rows, columns,
                rowStride, columnStride, zi.data());
        } else {
            code = (exact ? tarquenSosfiltExactReal : tarquenSosfiltReal)(
                sosRe.data(), count, xRe, krGetPr(result), rows, columns, rowStride,
                columnStride, zi.data());
        }
    } catch (const std::bad_alloc&) {
        krDestroyArray(result);
        reason = "out of memory while filtering";
        return nullptr;
    }
    if (code != 0) {
        krDestroyArray(result);
        reason = tarquenErrorText(code);
        return nullptr;
    }
    return result;
}
