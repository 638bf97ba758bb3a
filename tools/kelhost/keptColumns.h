// Columns that are not channels (a time column, say): passed through the call unfiltered.
#ifndef TARQUEN_TOOLS_KELHOST_KEPTCOLUMNS_H
#define TARQUEN_TOOLS_KELHOST_KEPTCOLUMNS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "matrix.h"

// A run of column numbers, counted from 1 as cut(1) counts fields, both ends included; a
// number past SIZE_MAX - 1 is held as SIZE_MAX - 1, and its ends as they were typed ("" for
// one left out), for messages.
struct ColumnRange {
    size_t first, last;
    std::string firstTyped, lastTyped;
};

// A list as cut -f takes it: numbers and ranges separated by commas, "3", "1,4", "2-5", "-3"
// (1 to 3), "4-" (4 to the last). False, with why in reason, for anything else.
bool parseColumnList(std::string_view list, std::vector<ColumnRange>& ranges,
                     std::string& reason);

// Which of columns the ranges name; false, with why in reason, when one names a column past
// the last.
bool keptColumnsOf(const std::vector<ColumnRange>& ranges, size_t columns,
                   std::vector<bool>& kept, std::string& reason);

// Moves the kept columns of matrix, in their order, into kept, leaving the others in matrix.
void takeColumns(Matrix& matrix, const std::vector<bool>& keep, Matrix& kept);

// Puts the kept columns back in their places among the filtered ones: the result has
// filtered's rows and keep.size() columns, complex when filtered is (a real kept column then
// has an imaginary part of +0).
void restoreColumns(const double* filteredRe, const double* filteredIm, size_t rows,
                    const Matrix& kept, const std::vector<bool>& keep, double* re, double* im);

#endif
