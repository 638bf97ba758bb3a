// The text and CSV formats as kelhost reads and writes files in them (textReader.h and
// textWriter.h say what the texts hold).
#ifndef TARQUEN_TOOLS_KELHOST_TEXTFILE_H
#define TARQUEN_TOOLS_KELHOST_TEXTFILE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "matrix.h"

// Read the descriptor to its end as a text matrix, or as CSV (the header and delimiter in the
// matrix's layout); false with why, and where in the text, in failure.
bool readTextFile(int descriptor, Matrix& matrix, ReadFailure& failure);
bool readCsvFile(int descriptor, Matrix& matrix, ReadFailure& failure);
// A text matrix whose first bytes were taken from the descriptor already.
bool readTextFileAfter(std::string_view firstBytes, int descriptor, Matrix& matrix,
                       ReadFailure& failure);

// Write a rows-by-columns column-major matrix (im null when real) as text, values separated by a
// space, or as CSV with the layout's delimiter, below the layout's header when that names as
// many columns as the matrix has. False when the sink refuses a piece.
bool writeTextFile(const double* re, const double* im, size_t rows, size_t columns,
                   const FileLayout& layout, const ByteSink& sink, std::string& reason);
bool writeCsvFile(const double* re, const double* im, size_t rows, size_t columns,
                  const FileLayout& layout, const ByteSink& sink, std::string& reason);

#endif
