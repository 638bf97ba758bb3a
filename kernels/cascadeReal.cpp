#include "../host/krMemory.h"
#include "cascadeColumn.h"
#include "kernelPaths.h"
#include "quadSteadyState.h"
#include "sectionGroups.h"

namespace TARQUEN_ISA {

namespace {
#ifdef __AVX__
using Groups = QuadGroups;
// Up to four registers of four sections in one group. Four hold every delay value and output only
// with a few spills, so their step costs half again the step of three: 13 to 16 sections still
// run fastest as one group, but a longer cascade runs faster in groups of at most three registers.
constexpr size_t maxGroup = 16;
constexpr size_t granule = 4;
constexpr size_t longGroup = 12;
#else
using Groups = PairedGroups;
constexpr size_t maxGroup = 6; // three pairs of sections, four registers each
constexpr size_t granule = 1;
constexpr size_t longGroup = maxGroup;
#endif
constexpr size_t blockRows = 2048;
} // namespace

void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                 size_t columns, size_t rows, size_t sectionCount)
{
    auto* state = static_cast<double*>(krCalloc(stateCount, sizeof(double)));
    const size_t inLanes = laneColumns(columns, sectionCount);
    laneCascadeReal(sections, sectionCount, x, y, rows, inLanes, 1, ptrdiff_t(rows), state);
    double buffer[blockRows];
    for (size_t j = inLanes; j < columns; ++j) {
        // Column j's slice: section k's pair (s1, s2) at 2k, 2k+1.
        cascadeColumn<Groups, maxGroup, double, granule, longGroup>(
            RealSections{sections}, RealState{state + 2 * sectionCount * j}, RealIn{x + j * rows},
            RealOut{y + j * rows}, rows, sectionCount, RealBuffer{buffer}, blockRows);
    }
    krFree(state);
}

} // namespace TARQUEN_ISA
