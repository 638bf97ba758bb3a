// Advice on standard error about a section array that is likely not what its user meant: the
// module takes 5 rows, one section per column (-a1, -a2, b0, b1, b2).
#ifndef TARQUEN_TOOLS_KELHOST_SECTIONADVICE_H
#define TARQUEN_TOOLS_KELHOST_SECTIONADVICE_H

#include <cstddef>
#include <string>

#include "matrix.h"

// Warns of sections with poles on or outside the unit circle, and of a 5-by-5 array that would
// be stable sections if it were turned, one section per row as a person writes them.
void warnOfUnstableSections(const std::string& path, const Matrix& sections);

// After the module refused a rows-by-columns section array: how the file might be what was
// meant (scipy's L-by-6 sos, to be given with --sos; a 6-by-L or L-by-5 one, to be transposed).
void hintAtSectionShape(const std::string& path, size_t rows, size_t columns);

#endif
