// The three cascades over any layout, from a state the caller holds, in every form of forms.h:
// the one door into the kernels, for the module's kernels (cascade.h) and the C library alike.
// Each call takes the instruction-set path that pathChoice.h picks.
//
// Sections: 5·sectionCount doubles, section k at 5k..5k+4 holding (c0, c1, c2, c3, c4), as the
// form takes them (sectionForms.h); complex
// sections have a second plane of the same layout. Element (r, c) of each data and result plane
// is at r·rowStride + c·columnStride from its pointer; y may be x itself.
// State: Form::stateWidth·sectionCount doubles per column, column c's slice at
// Form::stateWidth·sectionCount·c, section k's at Form::stateWidth·k of it (sectionForms.h says
// what each form keeps there); filterSplit and filterComplex take two such halves of
// Form::stateWidth·sectionCount·columns doubles each, the real plane's (or the real parts') first.
// It is read as the state before the first row and left holding the state after the last.
// sectionCount is at least 1, and every offset the sizes and strides reach fits ptrdiff_t.
#ifndef TARQUEN_KERNELS_FILTER_H
#define TARQUEN_KERNELS_FILTER_H

#include <cstddef>

#include "../forms.h"

template <class Form>
void filterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                double* state);

template <class Form>
void filterSplit(const double* sections, size_t sectionCount, const double* xRe,
                 const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                 ptrdiff_t rowStride, ptrdiff_t columnStride, double* state);

// xIm null: real data, every input sample's imaginary part +0.
template <class Form>
void filterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                   const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                   size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state);

// The same from scipy's rows: 6·sectionCount doubles, section k's (b0, b1, b2, a0, a1, a2) at 6k,
// a0 exactly 1 (complex sections: a second plane of rows, its a0 0), read by the kernels as the
// form's coefficients, so that a cascade of any length is one call. Only the forms whose kernels
// read rows (FormKinds<Form>::readsRows) have these.
template <class Form>
void filterRealRows(const double* rows, size_t sectionCount, const double* x, double* y,
                    size_t rowCount, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                    double* state);

template <class Form>
void filterSplitRows(const double* rows, size_t sectionCount, const double* xRe,
                     const double* xIm, double* yRe, double* yIm, size_t rowCount,
                     size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state);

template <class Form>
void filterComplexRows(const double* rowsRe, const double* rowsIm, size_t sectionCount,
                       const double* xRe, const double* xIm, double* yRe, double* yIm,
                       size_t rowCount, size_t columns, ptrdiff_t rowStride,
                       ptrdiff_t columnStride, double* state);

// A form with no complex kernel yet (realOnly in forms.h) refuses filterComplex where it is called.
#define TARQUEN_NO_COMPLEX_withComplex(Form)
#define TARQUEN_NO_COMPLEX_realOnly(Form)                                                         \
    template <>                                                                                   \
    void filterComplex<Form>(const double*, const double*, size_t, const double*, const double*,  \
                             double*, double*, size_t, size_t, ptrdiff_t, ptrdiff_t, double*) =   \
        delete;
#define TARQUEN_NO_COMPLEX(Form, kernels, kinds) TARQUEN_NO_COMPLEX_##kinds(Form)
TARQUEN_FOR_EACH_FORM(TARQUEN_NO_COMPLEX)
#undef TARQUEN_NO_COMPLEX
#undef TARQUEN_NO_COMPLEX_withComplex
#undef TARQUEN_NO_COMPLEX_realOnly

#endif
