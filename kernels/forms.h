// The one list of the forms (step/sectionForms.h) the kernels are built for, a line each, and the
// list of the C library's entry points over them. Everything that differs between forms follows
// from these: each path's kernels are instantiated for every form (the build reads the lists
// too, and compiles each form's kernel files once per path with TARQUEN_FORM naming it), the table
// of paths (dispatch/kernelPaths.h) holds every form's kernels, and the C library's entry points
// (filter/entryPoints.cpp) and their export list are made from them.
#ifndef TARQUEN_KERNELS_FORMS_H
#define TARQUEN_KERNELS_FORMS_H

#include "step/sectionForms.h"

// Each form: the Form, then
// - kernels: which kernel files are built for it, cascade (arrangements/filter{Real,Split,
//   Complex}.cpp and the column lanes, templates over the form's step) or exact (the exact
//   form's own, arrangements/filterExact.cpp and filterExactComplex.cpp, which also read scipy's
//   rows themselves: the filter*Rows kernels of dispatch/filter.h);
// - kinds: withComplex, or realOnly for a form whose complex kernel is not written yet (its table
//   entry holds none, and filterComplex<Form> is refused where it is called).
// clang-format off
#define TARQUEN_FOR_EACH_FORM(body)                                                               \
    body(DirectForm, cascade, withComplex)                                                        \
    body(TransposedForm, cascade, withComplex)                                                    \
    body(ExactForm, exact, withComplex)
// clang-format on

// Each set of the C library's entry points: their stem, tarquen<stem>Real, tarquen<stem>Split and,
// withComplex, tarquen<stem>Complex; the form they filter in; and what they take, ModuleSections
// (five coefficients c0 .. c4 a section) or ScipyRows (a row b0, b1, b2, a0, a1, a2 a section, a0
// exactly 1). A form may have more than one set, or none.
// clang-format off
#define TARQUEN_FOR_EACH_ENTRY_POINTS(body)                                                       \
    body(Filter, DirectForm, ModuleSections, withComplex)                                         \
    body(Sosfilt, TransposedForm, ScipyRows, withComplex)                                         \
    body(FilterExact, ExactForm, ModuleSections, realOnly)                                        \
    body(SosfiltExact, ExactForm, ScipyRows, withComplex)
// clang-format on

#define TARQUEN_HAS_COMPLEX_withComplex true
#define TARQUEN_HAS_COMPLEX_realOnly false
#define TARQUEN_READS_ROWS_cascade false
#define TARQUEN_READS_ROWS_exact true

// Whether a form has a complex kernel, and whether its kernels also read scipy's rows themselves.
template <class Form>
struct FormKinds;
#define TARQUEN_FORM_KINDS(Form, kernels, kinds)                                                 \
    template <>                                                                                   \
    struct FormKinds<Form> {                                                                      \
        static constexpr bool complex = TARQUEN_HAS_COMPLEX_##kinds;                              \
        static constexpr bool readsRows = TARQUEN_READS_ROWS_##kernels;                           \
    };
TARQUEN_FOR_EACH_FORM(TARQUEN_FORM_KINDS)
#undef TARQUEN_FORM_KINDS

#endif
