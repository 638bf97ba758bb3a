// The one list of the forms (sectionForms.h) the kernels are built for, a line each. Everything
// that differs between forms follows from it: each path's kernels are instantiated for every
// form (the build reads this list too, and compiles each form's kernel files once per path with
// TARQUEN_FORM naming it), the table of paths (kernelPaths.h) holds every form's kernels, and the
// C library's entry points (filter/entryPoints.cpp) and their export list are made from it.
//
// Each line: the Form, then
// - entryPoints: the C entry points' stem, tarquen<stem>Real, tarquen<stem>Split and, with a
//   complex kernel, tarquen<stem>Complex;
// - sections: what the entry points take, ModuleSections (five coefficients c0 .. c4 a section) or
//   ScipyRows (a row b0, b1, b2, a0, a1, a2 a section, a0 exactly 1);
// - kernels: which kernel files are built for it, cascade (arrangements/filter{Real,Split,
//   Complex}.cpp and the column lanes, templates over the form's step) or exact (the exact
//   form's own, arrangements/filterExact.cpp);
// - kinds: withComplex, or realOnly for a form whose complex kernel is not written yet (its table
//   entry holds none, and filterComplex<Form> is refused where it is called).
#ifndef TARQUEN_KERNELS_FORMS_H
#define TARQUEN_KERNELS_FORMS_H

#include "step/sectionForms.h"

// clang-format off
#define TARQUEN_FOR_EACH_FORM(body)                                                               \
    body(DirectForm, Filter, ModuleSections, cascade, withComplex)                                \
    body(TransposedForm, Sosfilt, ScipyRows, cascade, withComplex)                                \
    body(ExactForm, FilterExact, ModuleSections, exact, realOnly)
// clang-format on

#define TARQUEN_HAS_COMPLEX_withComplex true
#define TARQUEN_HAS_COMPLEX_realOnly false

// Whether a form has a complex kernel.
template <class Form>
struct FormKinds;
#define TARQUEN_FORM_KINDS(Form, stem, sections, kernels, kinds)                                  \
    template <>                                                                                   \
    struct FormKinds<Form> {                                                                      \
        static constexpr bool complex = TARQUEN_HAS_COMPLEX_##kinds;                              \
    };
TARQUEN_FOR_EACH_FORM(TARQUEN_FORM_KINDS)
#undef TARQUEN_FORM_KINDS

#endif
