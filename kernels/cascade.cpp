// The kernels as the gateway calls them, on the AVX path where avxChoice.h says so.
#include "cascade.h"

#include "kernelPaths.h"

// On x86-64 a call takes the AVX path where avxChoice.h says so; every other machine has one path.
#if defined(__x86_64__)
#include "avxChoice.h"
#define TARQUEN_TAKEN_PATH(kernel) (takeAvx(rows, columns, sectionCount) ? avx::kernel : sse2::kernel)
#else
#define TARQUEN_TAKEN_PATH(kernel) baseline::kernel
#endif

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    TARQUEN_TAKEN_PATH(cascadeReal)(
        x, y, sections, stateCount, columns, rows, sectionCount);
}

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    TARQUEN_TAKEN_PATH(cascadeSplit)(
        xRe, xIm, yRe, yIm, sections, stateCount, columns, rows, sectionCount);
}

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    TARQUEN_TAKEN_PATH(cascadeComplex)(
        xRe, xIm, yRe, yIm, sectionsRe, sectionsIm, dataIsComplex, stateCount, columns, rows,
        sectionCount);
}
