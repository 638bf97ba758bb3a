// Text matrices: one row per line, values separated by spaces, tabs or a comma, '#' starting a
// comment, blank lines skipped. A value is a real number (`1.5`, `-2e3`, `Inf`, `NaN`, in any
// case) or a complex one written `a+bi`, `a-bi` or `bi` with no space inside; a coefficient of
// one may be left out (`i`, `-i`, `2+i`). A matrix is complex when any value has an imaginary
// part. A decimal is rounded to the nearest double, so a magnitude beyond the largest double
// reads as Inf and one below the smallest subnormal as zero, each keeping its sign.
//
// The writer prints the shortest text that reads back to the same bits, the values of a row
// separated by one space; a complex matrix prints every value with its imaginary part.
#ifndef TARQUEN_TOOLS_KELHOST_TEXTMATRIX_H
#define TARQUEN_TOOLS_KELHOST_TEXTMATRIX_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TextMatrix {
    size_t rows = 0, columns = 0;
    bool isComplex = false;
    std::vector<double> re, im; // column-major; im empty when real
};

// Where a text is malformed: line and column count from 1 (the column in bytes).
struct TextMatrixError {
    size_t line = 0, column = 0;
    std::string message;
};

// Reads a whole text; false, with error filled in, when it is malformed. A text with no values
// gives a 0-by-0 matrix.
bool parseTextMatrix(std::string_view text, TextMatrix& matrix, TextMatrixError& error);

// Appends rows [firstRow, endRow) of a rows-by-columns column-major matrix, one line each; im is
// null for a real matrix. Writing a large matrix a block of rows at a time keeps the text small.
void appendTextRows(std::string& text, const double* re, const double* im, size_t rows,
                    size_t columns, size_t firstRow, size_t endRow);

// The whole matrix as text. A matrix with no rows or no columns gives an empty text.
std::string formatTextMatrix(const TextMatrix& matrix);

#endif
