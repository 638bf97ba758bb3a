// The exact form's cascades (exactStep.h) over any layout, from a state the caller holds, as the
// inner kernels of filter.h are for the other forms: real sections on real data, and on complex
// data as two real planes apart.
//
// Sections: 5·sectionCount doubles, section k at 5k..5k+4 holding (c0, c1, c2, c3, c4). Element
// (r, c) of each data and result plane is at r·rowStride + c·columnStride from its pointer; y may
// be x itself. State: 4·sectionCount doubles per column, column c's slice at 4·sectionCount·c,
// section k's at 4k of it: (s1 hi, s1 lo, s2 hi, s2 lo), the internal value one step back as the
// pair s1 hi + s1 lo, and two steps back as s2 hi + s2 lo. filterSplitExact takes two such halves
// of 4·sectionCount·columns doubles each, the real plane's first. It is read as the state before
// the first row and left holding the state after the last, so pieces of a column give the bits of
// the whole. sectionCount is at least 1.
#ifndef TARQUEN_KERNELS_FILTEREXACT_H
#define TARQUEN_KERNELS_FILTEREXACT_H

#include <cstddef>

#define TARQUEN_EXACT_PATH_DECLARATIONS                                                           \
    void filterRealExact(const double* sections, size_t sectionCount, const double* x, double* y, \
                         size_t rows, size_t columns, ptrdiff_t rowStride,                        \
                         ptrdiff_t columnStride, double* state);

namespace sse2 {
TARQUEN_EXACT_PATH_DECLARATIONS
}
namespace avx {
TARQUEN_EXACT_PATH_DECLARATIONS
}

#undef TARQUEN_EXACT_PATH_DECLARATIONS

// On the AVX path where avxChoice.h says so; both paths give the same bits.
void filterRealExact(const double* sections, size_t sectionCount, const double* x, double* y,
                     size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                     double* state);

void filterSplitExact(const double* sections, size_t sectionCount, const double* xRe,
                      const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                      ptrdiff_t rowStride, ptrdiff_t columnStride, double* state);

#endif
