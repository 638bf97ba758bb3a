// The plain one-sample, one-section-at-a-time kernels that the module's kernels are measured
// against; same arguments and results as kernels/cascade.h.
#ifndef TARQUEN_BENCH_PLAINCASCADE_H
#define TARQUEN_BENCH_PLAINCASCADE_H

#include <cstddef>

namespace plain {

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount);

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount);

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount);

} // namespace plain

#endif
