/*
 * Runs real sections over column-major real data from a zeroed state it allocates, hands to
 * filterReal and releases before returning.
 */
#include "../host/krMemory.h"
#include "kernelPaths.h"

namespace TARQUEN_ISA {

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    auto* state = static_cast<double*>(krCalloc(stateCount, sizeof(double)));
    filterReal(sections, sectionCount, x, y, rows, columns, 1, ptrdiff_t(rows), state);
    krFree(state);
}

} // namespace TARQUEN_ISA
