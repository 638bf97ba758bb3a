// The arithmetic a run filters in: the module's own direct form, through the host, or scipy's
// transposed form and the exact form, through the C library on the same arguments.
#ifndef TARQUEN_TOOLS_KELHOST_FILTERFORMS_H
#define TARQUEN_TOOLS_KELHOST_FILTERFORMS_H

#include <string>
#include <string_view>

#include "kelHostApi.h"

enum class FilterForm { none, direct, transposed, exact };

// The form called name (direct, transposed, exact); none for any other name.
FilterForm filterFormNamed(std::string_view name);

const char* filterFormName(FilterForm form);

// The data (rows by channels) through the module's sections (5 rows, one section a column,
// (c0, c1, c2, c3, c4) = (-a1, -a2, b0, b1, b2)) in the transposed or exact form, every channel
// from rest: a result of the data's shape, complex when either argument is. The sections become
// scipy's rows (b0, b1, b2, 1, a1, a2) by negation alone, so nothing is rounded. Null, with why
// in reason, when memory runs out or the library refuses the call.
krArray* filterThroughLibrary(FilterForm form, const krArray* sections, const krArray* data,
                              std::string& reason);

#endif
