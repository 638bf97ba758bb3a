// Where a kernel reads its sections' coefficients (c0 .. c4, as its form takes them,
// sectionForms.h): from the form's own five doubles a section, or straight from scipy's rows
// (b0, b1, b2, a0, a1, a2), six doubles a section with a0 exactly 1, so that a kernel of any
// cascade length needs no copy of the rows in its own layout.
#ifndef TARQUEN_KERNELS_SECTIONLAYOUTS_H
#define TARQUEN_KERNELS_SECTIONLAYOUTS_H

#include <cstddef>

#include "../paths/isa.h"

namespace TARQUEN_ISA {

// Five doubles a section, (c0, c1, c2, c3, c4) as the form takes them.
struct FormSections {
    static constexpr size_t doubles = 5;
    static double coefficient(const double* sections, size_t k, size_t i)
    {
        return sections[5 * k + i];
    }
};

// scipy's rows read as Form's (a1, a2, b0, b1, b2), or (−a1, −a2, b0, b1, b2) for a form that
// adds the feedback; a NaN a1 or a2 is kept as it is, so that such a form gives the transposed
// form's NaN, sign included.
template <class Form>
struct ScipyRowsOf {
    static constexpr size_t doubles = 6;
    static double coefficient(const double* rows, size_t k, size_t i)
    {
        const double* row = rows + 6 * k;
        if (i >= 2)
            return row[i - 2];
        const double a = row[4 + i];
        return Form::feedbackSubtracted || a != a ? a : -a;
    }
};

} // namespace TARQUEN_ISA

#endif
