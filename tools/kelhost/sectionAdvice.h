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

// An argument's file and the shape it read as.
struct ArgumentShape {
    std::string path;
    size_t rows = 0, columns = 0;
};

// After the sections' shape was refused: how the files might be what was meant (the data given
// first; scipy's L-by-6 sos, to be given with --sos; a 6-by-L or L-by-5 file, to be transposed;
// else the row count the sections need).
void hintAtSectionShape(const ArgumentShape& sections, const ArgumentShape& data);

// After --sos refused a rows-by-columns file: a 6-by-L file is to be transposed, a 5-row one is
// the module's own sections, to be given without --sos.
void hintAtSosShape(const std::string& path, size_t rows, size_t columns);

// Whether a 5-by-6 file given as the module's sections, which would make unstable ones, reads
// as scipy's sos of five stable sections: then it is refused with a pointer to --sos, after
// saying so, rather than filtered into NaN.
bool refuseSosAsSections(const std::string& path, const Matrix& sections);

#endif
