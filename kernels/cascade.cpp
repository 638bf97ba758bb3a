// The kernels as the gateway calls them. A call takes the AVX path where the processor has it and
// the work repays asking: the question (a CPUID instruction) can take microseconds under
// virtualisation, longer than the baseline path needs for a small call. Both paths give the same
// bits, so the choice changes only the time.
#include "cascade.h"

#include "kernelPaths.h"
#include "saturatingProduct.h"

namespace {

constexpr size_t avxWorthAsking = size_t(1) << 14; // section·samples

bool takeAvx(size_t rows, size_t columns, size_t sectionCount)
{
    return saturatingProduct(saturatingProduct(rows, columns), sectionCount) >= avxWorthAsking &&
           avxUsable();
}

} // namespace

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    (takeAvx(rows, columns, sectionCount) ? avx::cascadeReal : sse2::cascadeReal)(
        x, y, sections, stateCount, columns, rows, sectionCount);
}

void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    (takeAvx(rows, columns, sectionCount) ? avx::cascadeSplit : sse2::cascadeSplit)(
        xRe, xIm, yRe, yIm, sections, stateCount, columns, rows, sectionCount);
}

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    (takeAvx(rows, columns, sectionCount) ? avx::cascadeComplex : sse2::cascadeComplex)(
        xRe, xIm, yRe, yIm, sectionsRe, sectionsIm, dataIsComplex, stateCount, columns, rows,
        sectionCount);
}
