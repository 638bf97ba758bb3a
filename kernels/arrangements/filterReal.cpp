#include "cascadeColumn.h"
#include "columnWalk.h"
#include "../dispatch/kernelPaths.h"
#include "pathGroups.h"

namespace TARQUEN_ISA {

namespace {
using Groups = RealGroupSizes::Groups;
constexpr size_t maxGroup = RealGroupSizes::maxGroup;
constexpr size_t granule = RealGroupSizes::granule;
constexpr size_t longGroup = RealGroupSizes::longGroup;
constexpr size_t blockRows = 2048;
} // namespace

template <class Form>
void filterReal(const double* sections, size_t sectionCount, const double* x, double* y,
                size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                double* state)
{
    // Whole registers of columns in lanes where that is faster, the others one at a time.
    const size_t inLanes = laneColumnsReal<Form>(columns, sectionCount, rows, rowStride);
    laneCascadeReal<Form>(sections, sectionCount, x, y, rows, inLanes, rowStride, columnStride, state);
    const ptrdiff_t past = ptrdiff_t(inLanes) * columnStride;
    double buffer[blockRows];
    walkColumns(rows, columns - inLanes, rowStride, columnStride,
                [&](auto step, ptrdiff_t at, size_t j, size_t n) {
                    using Step = decltype(step);
                    cascadeColumn<Form, Groups, maxGroup, double, granule, longGroup>(
                        RealSections{sections},
                        RealState{state + 2 * sectionCount * (inLanes + j)},
                        RealIn<Step>{x + past + at, step}, RealOut<Step>{y + past + at, step}, n,
                        sectionCount, RealBuffer{buffer}, blockRows);
                });
}

TARQUEN_FILTER_REAL_OF_FORM(TARQUEN_FORM)

} // namespace TARQUEN_ISA
