#include "../host/krMemory.h"
#include "cascadeColumn.h"
#include "kernelPaths.h"
#include "quadSteadyState.h"
#include "saturatingProduct.h"
#include "sectionGroups.h"
#include "wideSteadyState.h"

namespace TARQUEN_ISA {

namespace {
// A complex delay value in lanes takes two registers, itself and swapped; on AVX, groups of five
// or more keep four values' real parts in one register and their imaginary parts in another.
#ifdef __AVX__
using Groups = ComplexQuadGroups;
constexpr size_t maxGroup = 8; // two pairs of registers of four sections, eight registers each
constexpr size_t granule = 4;
#else
using Groups = LaneGroups;
constexpr size_t maxGroup = 3;
constexpr size_t granule = 1;
#endif
constexpr size_t blockRows = 1024;
} // namespace

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    // Real parts of the delay values, then their imaginary parts, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    const size_t inLanes = laneColumns(columns, sectionCount);
    laneCascadeComplex(sectionsRe, sectionsIm, sectionCount, xRe, dataIsComplex ? xIm : nullptr,
                       yRe, yIm, rows, inLanes, 1, ptrdiff_t(rows), state, state + stateCount);
    __m128d buffer[blockRows];
    const ComplexSections sections{sectionsRe, sectionsIm};
    for (size_t j = inLanes; j < columns; ++j) {
        double* p = state + 2 * sectionCount * j;
        const PlaneStates slices{p, p + stateCount};
        const PlanesOut out{yRe + j * rows, yIm + j * rows};
        if (dataIsComplex)
            cascadeColumn<Groups, maxGroup, ComplexLanes, granule>(
                sections, slices, PlanesIn{xRe + j * rows, xIm + j * rows}, out, rows,
                sectionCount, LaneBuffer{buffer}, blockRows);
        else
            cascadeColumn<Groups, maxGroup, ComplexLanes, granule>(
                sections, slices, RealAsComplexIn{xRe + j * rows}, out, rows, sectionCount,
                LaneBuffer{buffer}, blockRows);
    }
    krFree(state);
}

} // namespace TARQUEN_ISA
