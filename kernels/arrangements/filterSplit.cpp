#include "cascadeColumn.h"
#include "columnWalk.h"
#include "../dispatch/kernelPaths.h"
#include "narrowColumns.h"
#include "pathGroups.h"

namespace TARQUEN_ISA {

namespace {
using Groups = SplitGroupSizes::Groups;
constexpr size_t maxGroup = SplitGroupSizes::maxGroup;
constexpr size_t blockRows = 1024;
} // namespace

// The two planes share every coefficient, so they go through the sections together, the real
// plane in the low lane and the imaginary plane in the high lane of one value (on AVX, in the low
// and high halves of a register); the lanes never mix.
template <class Form>
void filterSplit(const double* sections, size_t sectionCount, const double* xRe,
                 const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                 ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    const size_t half = 2 * sectionCount * columns; // the real plane's state, then the imaginary's
    // Whole registers of columns in lanes where that is faster, the two or three left over in
    // narrow lanes where that is, the others one at a time.
    const size_t wholeLanes = laneColumnsSplit<Form>(columns, sectionCount, rows, rowStride);
    const size_t narrow = narrowColumns<Form>(columns, wholeLanes, sectionCount, rows, 2);
    const size_t lanes = wholeLanes < columns - narrow ? wholeLanes : columns - narrow;
    if (lanes)
        laneCascadeSplit<Form>(sections, sectionCount, xRe, xIm, yRe, yIm, rows, lanes,
                               rowStride, columnStride, state, state + half);
    const ptrdiff_t narrowAt = ptrdiff_t(lanes) * columnStride;
    double* const narrowState = state + 2 * sectionCount * lanes;
    if (narrow)
        narrowCascadeSplit<Form>(sections, sectionCount, xRe + narrowAt, xIm + narrowAt,
                                 yRe + narrowAt, yIm + narrowAt, rows, narrow, rowStride,
                                 columnStride, narrowState, narrowState + half);
    const size_t inLanes = lanes + narrow;
    if (inLanes == columns)
        return;
    const ptrdiff_t past = ptrdiff_t(inLanes) * columnStride;
    Pair buffer[blockRows];
    walkColumns(rows, columns - inLanes, rowStride, columnStride,
                [&](auto step, ptrdiff_t at, size_t j, size_t n) {
                    using Step = decltype(step);
                    double* sliceRe = state + 2 * sectionCount * (inLanes + j);
                    cascadeColumn<Form, Groups, maxGroup, Pair>(
                        BroadcastSections{sections}, PlaneStates{sliceRe, sliceRe + half},
                        PlanesIn<Step>{xRe + past + at, xIm + past + at, step},
                        PlanesOut<Step>{yRe + past + at, yIm + past + at, step}, n,
                        sectionCount, LaneBuffer{buffer}, blockRows);
                });
}

TARQUEN_FILTER_SPLIT_OF_FORM(TARQUEN_FORM)

} // namespace TARQUEN_ISA
