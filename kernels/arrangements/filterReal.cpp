/*
 * Filters the columns of a real matrix through a cascade of real sections, splitting them into up
 * to three consecutive stretches: columns in lanes, then a narrow group, then single columns. Each
 * stretch starts where the one before ended, in the data and in the state alike, so no column is
 * filtered twice.
 */
#include "cascadeColumn.h"
#include "columnWalk.h"
#include "../dispatch/kernelPaths.h"
#include "narrowColumns.h"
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
    // Whole registers of columns in lanes where that is faster, the two or three left over in
    // narrow lanes where that is, the others one at a time.
    const size_t wholeLanes = laneColumnsReal<Form>(columns, sectionCount, rows, rowStride);
    const size_t narrow = narrowColumns<Form>(columns, wholeLanes, sectionCount, rows, 1);
    // The narrow group keeps its columns and the lanes give way: if 6 and 3 were proposed for 7
    // columns, lanes would drop to 4. The subtraction is unsigned, so narrow must not exceed
    // columns.
    const size_t lanes = wholeLanes < columns - narrow ? wholeLanes : columns - narrow;
    if (lanes)
        laneCascadeReal<Form>(sections, sectionCount, x, y, rows, lanes, rowStride, columnStride,
                              state);
    const ptrdiff_t narrowAt = ptrdiff_t(lanes) * columnStride;
    // A column's state takes 2 * sectionCount doubles: with 3 sections and 4 columns in lanes, the
    // narrow group's state starts at double 24.
    if (narrow)
        narrowCascadeReal<Form>(sections, sectionCount, x + narrowAt, y + narrowAt, rows, narrow,
                                rowStride, columnStride, state + 2 * sectionCount * lanes);
    const size_t inLanes = lanes + narrow;
    if (inLanes == columns)
        return;
    const ptrdiff_t past = ptrdiff_t(inLanes) * columnStride;
    double buffer[blockRows];
    walkColumns(rows, columns - inLanes, rowStride, columnStride,
                [&](auto step, ptrdiff_t at, size_t j, size_t n) {
                    using Step = decltype(step);
                    // The data offset past already skips the finished columns, but j counts from
                    // the first one left, so the state index must add inLanes back.
                    cascadeColumn<Form, Groups, maxGroup, double, granule, longGroup>(
                        RealSections{sections},
                        RealState{state + 2 * sectionCount * (inLanes + j)},
                        RealIn<Step>{x + past + at, step}, RealOut<Step>{y + past + at, step}, n,
                        sectionCount, RealBuffer{buffer}, blockRows);
                });
}

TARQUEN_FILTER_REAL_OF_FORM(TARQUEN_FORM)

} // namespace TARQUEN_ISA
