#include "../host/krMemory.h"
#include "cascade.h"
#include "cascadeColumn.h"
#include "sectionGroups.h"
#include "saturatingProduct.h"

namespace {
constexpr size_t maxGroup = 3; // a complex delay value takes two registers, itself and swapped
constexpr size_t blockRows = 1024;
} // namespace

void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                    size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    // Real parts of the delay values, then their imaginary parts, stateCount doubles each.
    auto* state =
        static_cast<double*>(krCalloc(saturatingProduct(2, stateCount), sizeof(double)));
    __m128d buffer[blockRows];
    const ComplexSections sections{sectionsRe, sectionsIm};
    for (size_t j = 0; j < columns; ++j) {
        double* p = state + 2 * sectionCount * j;
        const PlaneStates slices{p, p + stateCount};
        const PlanesOut out{yRe + j * rows, yIm + j * rows};
        if (dataIsComplex)
            cascadeColumn<LaneGroups, maxGroup, ComplexLanes>(sections, slices,
                                                  PlanesIn{xRe + j * rows, xIm + j * rows}, out,
                                                  rows, sectionCount, LaneBuffer{buffer},
                                                  blockRows);
        else
            cascadeColumn<LaneGroups, maxGroup, ComplexLanes>(sections, slices, RealAsComplexIn{xRe + j * rows},
                                                  out, rows, sectionCount, LaneBuffer{buffer},
                                                  blockRows);
    }
    krFree(state);
}
