#include "../host/krMemory.h"
#include "cascade.h"
#include "sectionStep.h"

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    auto* state = static_cast<double*>(krCalloc(stateCount, sizeof(double)));
    for (size_t j = 0; j < columns; ++j) {
        // Column j's slice: section k's pair (s1, s2) at 2k, 2k+1.
        double* slice = state + 2 * sectionCount * j;
        for (size_t i = 0; i < rows; ++i) {
            double v = x[j * rows + i];
            for (size_t k = 0; k < sectionCount; ++k)
                v = sectionStep(sections + 5 * k, slice[2 * k], slice[2 * k + 1], v);
            y[j * rows + i] = v;
        }
    }
    krFree(state);
}
