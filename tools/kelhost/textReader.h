// Text matrices: one row per line, values separated by spaces, tabs or a comma, '#' starting a
// comment, blank lines skipped. A line ends at LF, CR LF or a CR alone. A value is what
// textNumbers.h reads; a matrix is complex when any value has an imaginary part.
//
// CSV is the same text with two differences: the first line that holds anything is a header of
// column names when none of its fields reads as a number, and the delimiter is the first of ',',
// ';' or a tab found on that line (',' when there is none), so a ';' file may not use ','.
#ifndef TARQUEN_TOOLS_KELHOST_TEXTREADER_H
#define TARQUEN_TOOLS_KELHOST_TEXTREADER_H

#include <cstddef>
#include <memory>
#include <string_view>

#include "matrix.h"

// Reads a text piece by piece as it arrives, so that memory grows with the values read rather
// than with the text, and a text that is not a matrix is refused at its first bad byte. Memory
// running out raises std::bad_alloc.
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
    // the reader keeps nothing. A text with no values gives a 0-by-0 matrix.
    bool take(Matrix& matrix);

    const ReadFailure& error() const;
    size_t valuesRead() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads a whole text; false, with error filled in, when it is malformed.
bool parseTextMatrix(std::string_view text, Matrix& matrix, ReadFailure& error,
                     bool csv = false);

#endif
