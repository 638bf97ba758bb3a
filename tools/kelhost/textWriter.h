// Writes matrices as text: the shortest text that reads back to the same bits, Inf and NaN
// spelled so with their sign (a NaN's payload is not kept); a complex matrix prints every value
// with its imaginary part, as `a+bj`, which numpy.loadtxt(dtype=complex) reads.
#ifndef TARQUEN_TOOLS_KELHOST_TEXTWRITER_H
#define TARQUEN_TOOLS_KELHOST_TEXTWRITER_H

#include <cstddef>
#include <string>

#include "matrix.h"

// Writes a rows-by-columns column-major matrix (im null when real) through sink, one line a row,
// values separated by separator, in pieces of about a mebibyte whatever the shape. false when
// the sink refuses a piece. Memory running out raises std::bad_alloc.
bool writeTextMatrix(const double* re, const double* im, size_t rows, size_t columns,
                     char separator, const ByteSink& sink);

// The whole matrix as text, values separated by one space. A matrix with no rows or no columns
// gives an empty text.
std::string formatTextMatrix(const Matrix& matrix);

#endif
