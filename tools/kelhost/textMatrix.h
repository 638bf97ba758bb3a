// Text matrices: one row per line, values separated by spaces, tabs or a comma, '#' starting a
// comment, blank lines skipped. A line ends at LF, CR LF or a CR alone. A value is a real number
// (`1.5`, `-2e3`, `Inf`, `NaN`, in any case) or a complex one written `a+bi`, `a-bi` or `bi`
// with no space inside, `j` serving as well as `i` and one pair of parentheses allowed around
// it (`(1+2j)`); a coefficient of one may be left out (`i`, `-i`, `2+i`). A matrix is complex
// when any value has an imaginary part. A decimal is rounded to the nearest double, so a
// magnitude beyond the largest double reads as Inf and one below the smallest subnormal as
// zero, each keeping its sign.
//
// CSV is the same text with two differences: the first line that holds anything is a header of
// column names when none of its fields reads as a number, and the delimiter is the first of ',',
// ';' or a tab found on that line (',' when there is none), so a ';' file may not use ','.
//
// The writer prints the shortest text that reads back to the same bits; a complex matrix prints
// every value with its imaginary part.
#ifndef TARQUEN_TOOLS_KELHOST_TEXTMATRIX_H
#define TARQUEN_TOOLS_KELHOST_TEXTMATRIX_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "matrix.h"

// Where a text is malformed: line and column count from 1 (the column in bytes). When memory
// ran out, outOfMemory is set and the place is where reading stopped.
struct TextMatrixError {
    size_t line = 0, column = 0;
    std::string message;
    bool outOfMemory = false;
};

// Reads a text piece by piece as it arrives, so that memory grows with the values read rather
// than with the text, and a text that is not a matrix is refused at its first bad byte.
class TextMatrixReader {
public:
    explicit TextMatrixReader(bool csv = false);
    ~TextMatrixReader();
    TextMatrixReader(const TextMatrixReader&) = delete;
    TextMatrixReader& operator=(const TextMatrixReader&) = delete;

    // The next bytes of the text; false once the text is refused (error() says where and why).
    bool feed(std::string_view bytes);
    // The end of the text; false when what came last is refused.
    bool finish();
    // After finish(): the matrix, column-major, with the CSV header and delimiter in its layout;
    // the reader keeps nothing. false when memory runs
    // out. A text with no values gives a 0-by-0 matrix.
    bool take(Matrix& matrix);

    const TextMatrixError& error() const;
    size_t valuesRead() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads a whole text; false, with error filled in, when it is malformed.
bool parseTextMatrix(std::string_view text, Matrix& matrix, TextMatrixError& error,
                     bool csv = false);

// The number of fields of a CSV line split at delimiter, a delimiter inside double quotes
// not counting.
size_t csvFieldCount(std::string_view line, char delimiter);

// Writes a rows-by-columns column-major matrix (im null when real) through sink, one line a row,
// values separated by separator, in pieces of about a mebibyte whatever the shape. false when
// the sink refuses a piece. Memory running out raises std::bad_alloc.
bool writeTextMatrix(const double* re, const double* im, size_t rows, size_t columns,
                     char separator, const ByteSink& sink);

// The whole matrix as text, values separated by one space. A matrix with no rows or no columns
// gives an empty text.
std::string formatTextMatrix(const Matrix& matrix);

#endif
