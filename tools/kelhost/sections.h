// Sections as users have them: scipy's second-order sections turned into the module's columns,
// and the checks that say when a section array is likely not what its user meant.
#ifndef TARQUEN_TOOLS_KELHOST_SECTIONS_H
#define TARQUEN_TOOLS_KELHOST_SECTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "matrix.h"

// scipy's sos, L rows of [b0 b1 b2 a0 a1 a2] (a0 = 1), as the module's section array: 5 rows by
// L columns, each (-a1, -a2, b0, b1, b2). False, with why in reason, when sos is not L-by-6
// with L at least 1, or when a row's a0 is not exactly 1.
bool sectionsFromSos(const Matrix& sos, Matrix& sections, std::string& reason);

// The numbers, from 1, of the sections of a 5-row section array (im null when real) with a pole
// on or outside the unit circle: those whose output can grow without bound.
std::vector<size_t> unstableSections(const double* re, const double* im, size_t count);

#endif
