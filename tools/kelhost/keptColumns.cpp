/*
 * Turns a typed list of column numbers into a mask, then uses that mask to split a matrix in two
 * and later join it again. parseColumnList checks syntax only, since the column count is not yet
 * needed; keptColumnsOf checks the ranges against that count and makes one flag per column.
 * takeColumns and restoreColumns walk the flags in the same order, so both must get the same mask
 * for columns to return to their places.
 */
#include "keptColumns.h"

#include <algorithm>
#include <cstdint>

namespace {
// A column number at the start of text, advancing it; false when there is none.
bool readNumber(std::string_view& text, size_t& number, std::string& typed)
{
    size_t digits = 0, value = 0;
    // Saturates at SIZE_MAX - 1 instead of wrapping, which leaves SIZE_MAX to mean an open end
    // such as "4-".
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits)
        value = value > SIZE_MAX / 10 - 1 ? SIZE_MAX - 1 : value * 10 + size_t(text[digits] - '0');
    typed = text.substr(0, digits);
    text.remove_prefix(digits);
    // Without digits number keeps the caller's default, so "-3" starts at 1 and "4-" ends at
    // SIZE_MAX.
    if (digits > 0)
        number = value;
    return digits > 0;
}

void copyColumns(const Matrix& from, size_t fromColumn, Matrix& to, size_t toColumn)
{
    const size_t rows = from.rows;
    std::copy_n(from.re.begin() + ptrdiff_t(fromColumn * rows), rows,
                to.re.begin() + ptrdiff_t(toColumn * rows));
    if (from.isComplex)
        std::copy_n(from.im.begin() + ptrdiff_t(fromColumn * rows), rows,
                    to.im.begin() + ptrdiff_t(toColumn * rows));
}
} // namespace

bool parseColumnList(std::string_view list, std::vector<ColumnRange>& ranges,
                     std::string& reason)
{
    // The loop consumes list, so messages quote this copy.
    const std::string written(list);
    ranges.clear();
    for (;;) {
        ColumnRange range{1, SIZE_MAX, "", ""};
        const bool haveFirst = readNumber(list, range.first, range.firstTyped);
        bool isRange = !list.empty() && list.front() == '-';
        if (isRange)
            list.remove_prefix(1);
        const bool haveLast = isRange && readNumber(list, range.last, range.lastTyped);
        if (!isRange) {
            range.last = range.first;
            range.lastTyped = range.firstTyped;
        }
        const bool separated = list.empty() || list.front() == ',';
        // Refuses a lone "-", an empty item and stray text: "1-2-3" stops at its second '-'.
        if (!separated || (!haveFirst && !haveLast) || (!isRange && !haveFirst)) {
            reason = "expected column numbers and ranges such as 1 or 1,3-4, found '" + written +
                     "'";
            return false;
        }
        if (range.first == 0 || range.last == 0) {
            reason = "column numbers count from 1, found '" + written + "'";
            return false;
        }
        if (range.first > range.last) {
            reason = "a range runs from low to high, found '" + written + "'";
            return false;
        }
        ranges.push_back(range);
        if (list.empty())
            return true;
        // After a trailing comma the list is empty but the loop runs again, so "1," is refused for
        // its missing number.
        list.remove_prefix(1);
    }
}

bool keptColumnsOf(const std::vector<ColumnRange>& ranges, size_t columns,
                   std::vector<bool>& kept, std::string& reason)
{
    kept.assign(columns, false);
    for (const ColumnRange& range : ranges) {
        // An open end is exempt here and is cut to columns below.
        if (range.first > columns || (range.last != SIZE_MAX && range.last > columns)) {
            const std::string& past = range.first > columns ? range.firstTyped : range.lastTyped;
            reason = "--keep-columns names column " + past +
                     ", past the last of the data's " + std::to_string(columns);
            return false;
        }
        // Overlapping or repeated ranges set the same flags again, so "3,1-3" keeps columns 1 to 3
        // once, in matrix order.
        for (size_t j = range.first; j <= std::min(range.last, columns); ++j)
            kept[j - 1] = true;
    }
    return true;
}

void takeColumns(Matrix& matrix, const std::vector<bool>& keep, Matrix& kept)
{
    const size_t keptCount = size_t(std::count(keep.begin(), keep.end(), true));
    kept = Matrix();
    kept.rows = matrix.rows;
    kept.columns = keptCount;
    kept.isComplex = matrix.isComplex;
    kept.re.resize(matrix.rows * keptCount);
    if (matrix.isComplex)
        kept.im.resize(matrix.rows * keptCount);
    size_t keptAt = 0, filteredAt = 0;
    for (size_t j = 0; j < matrix.columns; ++j) {
        // The rest close up in place. filteredAt never passes j, so no unread column is
        // overwritten: with only column 1 of 0 to 3 kept, 2 moves to 1 and 3 to 2.
        if (keep[j])
            copyColumns(matrix, j, kept, keptAt++);
        else if (filteredAt++ != j)
            copyColumns(matrix, j, matrix, filteredAt - 1);
    }
    matrix.columns = filteredAt;
    // Storage is column-major, so cutting the tail drops whole columns; it must wait until the
    // loop has read them.
    matrix.re.resize(matrix.rows * filteredAt);
    if (matrix.isComplex)
        matrix.im.resize(matrix.rows * filteredAt);
}

void restoreColumns(const double* filteredRe, const double* filteredIm, size_t rows,
                    const Matrix& kept, const std::vector<bool>& keep, double* re, double* im)
{
    size_t keptAt = 0, filteredAt = 0;
    for (size_t j = 0; j < keep.size(); ++j) {
        double* toRe = re + j * rows;
        double* toIm = im ? im + j * rows : nullptr;
        if (keep[j]) {
            const size_t from = keptAt++ * rows;
            std::copy_n(kept.re.data() + from, rows, toRe);
            if (toIm && kept.isComplex)
                std::copy_n(kept.im.data() + from, rows, toIm);
            else if (toIm)
                std::fill_n(toIm, rows, 0.0);
        } else {
            // The filtered planes must hold one column for each false flag, and filteredIm is read
            // only when im is given.
            const size_t from = filteredAt++ * rows;
            std::copy_n(filteredRe + from, rows, toRe);
            if (toIm)
                std::copy_n(filteredIm + from, rows, toIm);
        }
    }
}
