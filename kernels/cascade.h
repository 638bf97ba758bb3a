// The three cascade kernels: real sections on real data, real sections on complex data (the two
// planes filtered apart), complex sections on real or complex data.
//
// Sections: 5·sectionCount doubles, section k at 5k..5k+4 holding (c0, c1, c2, c3, c4); complex
// sections have a second plane of the same layout. Data and result: rows·columns doubles per
// plane, column-major; every column is filtered from zero state and every result is written.
// stateCount is 2·sectionCount·columns (saturated by the caller when that overflows); the complex
// kernels allocate twice as much, one half per plane. sectionCount is at least 1.
#ifndef TARQUEN_KERNELS_CASCADE_H
#define TARQUEN_KERNELS_CASCADE_H

#include <cstddef>

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount);

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount);

// xIm is read only when dataIsComplex; otherwise every input sample's imaginary part is +0.
void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount);

#endif
