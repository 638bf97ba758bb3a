// NumPy's .npy files: the magic "\x93NUMPY", a version, a header length and a header that is a
// Python dictionary literal of 'descr', 'fortran_order' and 'shape', then the raw values.
//
// The reader takes versions 1.0, 2.0 and 3.0; every numeric dtype in either byte order (bool,
// signed and unsigned integers of 1 to 8 bytes, float16/32/64, complex64/128), converted to
// double (an integer beyond 2^53 is rounded to the nearest double); C or Fortran order; 0-D as
// 1-by-1, 1-D as one column, 2-D as it is. The data must be exactly as long as the shape says.
// A dtype wider than a byte must name its order, '<' or '>' (the layout keeps which); one that
// names this machine's ('=') or none is refused, as it would read differently elsewhere.
//
// The writer gives a version 1.0 file of float64 or complex128 in Fortran order (which numpy
// calls C order when there is only one row or one column), little-endian ('<f8', '<c16') or, as
// the layout says, big-endian ('>f8', '>c16'): the same bytes as numpy.save writes for a
// Fortran-ordered array of that shape and dtype, on any machine.
#ifndef TARQUEN_TOOLS_KELHOST_NPYFILE_H
#define TARQUEN_TOOLS_KELHOST_NPYFILE_H

#include <cstddef>
#include <string>

#include "matrix.h"

// Reads one .npy file from the descriptor, from its current position to its end; false, with
// why in failure, when it is not a well-formed file of a numeric dtype with at most 2 dimensions.
// Memory grows with the bytes actually present, never with what the header claims; running out
// raises std::bad_alloc.
bool readNpy(int descriptor, Matrix& matrix, ReadFailure& failure);

// The header numpy.save writes for a rows-by-columns Fortran-ordered float64 (or complex128)
// array of either byte order: magic, version 1.0, length and the padded dictionary, a multiple
// of 64 bytes in all. With dimensions 1 the shape is (rows,), with 0 it is () for the one value.
std::string npyHeader(size_t rows, size_t columns, bool isComplex, int dimensions = 2,
                      bool bigEndian = false);

// Writes a rows-by-columns column-major matrix as .npy, complex128 when im is not null, in the
// byte order of layout.bigEndian; 1-D (or 0-D) when layout.dimensions says the data was and the
// result has its shape, one column (one value). False when the sink refuses a piece.
bool writeNpy(const double* re, const double* im, size_t rows, size_t columns,
              const FileLayout& layout, const ByteSink& sink, std::string& reason);

#endif
