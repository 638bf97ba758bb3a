// The three cascades over any layout, from a state the caller holds, in either form of
// sectionForms.h: the one door into the kernels, for the module's kernels (cascade.h) and the C
// library alike. Each call takes the instruction-set path that avxChoice.h picks.
//
// Sections: 5·sectionCount doubles, section k at 5k..5k+4 holding (c0, c1, c2, c3, c4), as the
// form takes them (sectionForms.h); complex
// sections have a second plane of the same layout. Element (r, c) of each data and result plane
// is at r·rowStride + c·columnStride from its pointer; y may be x itself.
// State: Form::stateWidth·sectionCount doubles per column, column c's slice at
// Form::stateWidth·sectionCount·c, section k's at Form::stateWidth·k of it (DirectForm: (s1, s2);
// TransposedForm: (z1, z2); ExactForm: (z1 hi, z1 lo, z2 hi, z2 lo)); filterSplit and
// filterComplex take two such halves of Form::stateWidth·sectionCount·columns doubles each, the
// real plane's (or the real parts') first.
// It is read as the state before the first row and left holding the state after the last.
// sectionCount is at least 1, and every offset the sizes and strides reach fits ptrdiff_t.
#ifndef TARQUEN_KERNELS_FILTER_H
#define TARQUEN_KERNELS_FILTER_H

#include <cstddef>

#include "sectionForms.h"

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

// The exact form's kernels (filterExact.cpp, filterExactComplex.cpp).
template <>
void filterReal<ExactForm>(const double* sections, size_t sectionCount, const double* x,
                           double* y, size_t rows, size_t columns, ptrdiff_t rowStride,
                           ptrdiff_t columnStride, double* state);
template <>
void filterSplit<ExactForm>(const double* sections, size_t sectionCount, const double* xRe,
                            const double* xIm, double* yRe, double* yIm, size_t rows,
                            size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                            double* state);
template <>
void filterComplex<ExactForm>(const double* sectionsRe, const double* sectionsIm,
                              size_t sectionCount, const double* xRe, const double* xIm,
                              double* yRe, double* yIm, size_t rows, size_t columns,
                              ptrdiff_t rowStride, ptrdiff_t columnStride, double* state);

#endif
