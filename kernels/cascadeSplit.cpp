#include "../host/krMemory.h"
#include "cascadeColumn.h"
#include "kernelPaths.h"
#include "quadSteadyState.h"
#include "saturatingProduct.h"
#include "sectionGroups.h"

namespace TARQUEN_ISA {

namespace {
#ifdef __AVX__
using Groups = PlaneQuadGroups;
constexpr size_t maxGroup = 8; // four registers of two sections' two planes
#else
using Groups = LaneGroups;
constexpr size_t maxGroup = 4;
#endif
constexpr size_t blockRows = 1024;
} // namespace

// The two planes share every coefficient, so they go through the sections together, the real
// plane in the low lane and the imaginary plane in the high lane of one value (on AVX, in the low
// and high halves of a register); the lanes never mix.
void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                  const double* sections, size_t stateCount, size_t columns, size_t rows,
                  size_t sectionCount)
{
    // The real plane's state, then the imaginary plane's, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    const size_t inLanes = laneColumns(columns, sectionCount);
    laneCascadeSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows, inLanes, 1,
                     ptrdiff_t(rows), state, state + stateCount);
    __m128d buffer[blockRows];
    for (size_t j = inLanes; j < columns; ++j) {
        double* sliceRe = state + 2 * sectionCount * j;
        cascadeColumn<Groups, maxGroup, __m128d>(
            BroadcastSections{sections}, PlaneStates{sliceRe, sliceRe + stateCount},
            PlanesIn{xRe + j * rows, xIm + j * rows}, PlanesOut{yRe + j * rows, yIm + j * rows},
            rows, sectionCount, LaneBuffer{buffer}, blockRows);
    }
    krFree(state);
}

} // namespace TARQUEN_ISA
