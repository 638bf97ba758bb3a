// The column-lane kernels (columnLanes.h) over strided data and the caller's state: column j's
// delay values at state + 2·sectionCount·j, section k's s1 and s2 at 2k and 2k + 1, one such block
// per plane where there are two.
#include <type_traits>

#include "columnLanes.h"
#include "kernelPaths.h"

namespace TARQUEN_ISA {

namespace {

#ifdef __AVX__
constexpr size_t maxRealPass = 4, maxComplexPass = 2;
#else
constexpr size_t maxRealPass = 4, maxComplexPass = 2;
#endif
// Bytes of stack that laneGroup sets aside for the rows of one block. A 32-byte Value gives 512
// rows and a 64-byte one 256, so wider values mean shorter blocks, not a larger buffer.
constexpr size_t laneBlockBytes = 16384;
// The most sections the lane kernels take, and the most for which they are faster than the
// columns one at a time with their sections in lanes (measured: docs/kernels.md).
constexpr size_t maxLaneSections = 16, fasterInLanes = 4;

// Runs one register's worth of columns through the whole cascade, at most maxPass sections to a
// pass, with buffer as the working space between passes. The delay values in state are updated in
// place, so the caller must gather them before and scatter them after.
template <class Value, size_t maxPass, class Coefficient, class Source, class Sink>
void laneGroup(const Coefficient* c, Value* state, size_t sectionCount, Source in, Sink out,
               size_t rows)
{
    constexpr size_t blockRows = laneBlockBytes / sizeof(Value);
    Value buffer[blockRows];
    cascadeColumn<LanePasses, maxPass, Value>(LaneSections<Coefficient>{c}, LaneState<Value>{state},
                                             in, out, rows, sectionCount,
                                             LanesBuffer<Value>{buffer}, blockRows);
}

// body(adjacency) with the layout that the strides give, as a compile-time constant.
template <class Body>
void withAdjacency(ptrdiff_t rowStride, ptrdiff_t columnStride, Body&& body)
{
    // Unit columnStride is tested first, so data with both strides 1, such as a single row stored
    // contiguously, counts as Adjacent::rows. Column-major data of 100 rows has strides 1 and 100
    // and gets Adjacent::columns.
    if (columnStride == 1)
        body(std::integral_constant<Adjacent, Adjacent::rows>{});
    else if (rowStride == 1)
        body(std::integral_constant<Adjacent, Adjacent::columns>{});
    else
        body(std::integral_constant<Adjacent, Adjacent::none>{});
}

// The delay values of laneWidth columns from their slices, lane q from column q's.
void gatherState(const double* slice, size_t sectionCount, Lanes* lanes)
{
    // Slices of neighbouring columns lie 2·sectionCount doubles apart, which is the gather's
    // stride: with 3 sections, lane q of lanes[i] comes from slice[i + 6q].
    for (size_t i = 0; i < 2 * sectionCount; ++i)
        lanes[i] = ColumnLanes::gather(slice + i, ptrdiff_t(2 * sectionCount));
}
void scatterState(double* slice, size_t sectionCount, const Lanes* lanes)
{
    // The exact inverse of gatherState, with the same stride, so each lane returns to the column
    // it came from.
    for (size_t i = 0; i < 2 * sectionCount; ++i)
        ColumnLanes::scatter(slice + i, ptrdiff_t(2 * sectionCount), lanes[i]);
}

} // namespace

// Rounds columns down to whole registers: with a laneWidth of 4, 10 columns give 8 and the caller
// filters the other 2 itself. Beyond fasterInLanes sections it gives 0, which also keeps callers
// that heed it well inside the maxLaneSections arrays.
size_t laneColumns(size_t columns, size_t sectionCount)
{
    return sectionCount <= fasterInLanes ? columns / laneWidth * laneWidth : 0;
}

// Filters whole groups of laneWidth columns. sectionCount must not exceed maxLaneSections, as the
// arrays below have fixed sizes and nothing here checks it.
void laneCascadeReal(const double* sections, size_t sectionCount, const double* x, double* y,
                     size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                     double* state)
{
    Lanes c[5 * maxLaneSections], lanes[2 * maxLaneSections];
    // Every lane gets the same coefficient, so one set serves all groups and is built once,
    // outside the column loop.
    for (size_t i = 0; i < 5 * sectionCount; ++i)
        c[i] = ColumnLanes::broadcast(sections[i]);
    // Columns short of a full register at the end are skipped: neither their data nor their state
    // is touched.
    for (size_t j = 0; j + laneWidth <= columns; j += laneWidth) {
        double* slice = state + 2 * sectionCount * j;
        // The cast comes before the product so that a negative columnStride gives a negative
        // offset instead of an unsigned wrap.
        const ptrdiff_t first = ptrdiff_t(j) * columnStride;
        gatherState(slice, sectionCount, lanes);
        withAdjacency(rowStride, columnStride, [&](auto adjacent) {
            constexpr Adjacent a = decltype(adjacent)::value;
            laneGroup<Lanes, maxRealPass>(
                c, lanes, sectionCount, RealLanesIn<a>{{x + first, rowStride, columnStride}},
                RealLanesOut<a>{{y + first, rowStride, columnStride}}, rows);
        });
        // Only after the last row do the lanes hold the state to hand back; until then the slice
        // still has the old values.
        scatterState(slice, sectionCount, lanes);
    }
}

// Real sections never mix the two planes, so each is a separate real cascade with its own state.
void laneCascadeSplit(const double* sections, size_t sectionCount, const double* xRe,
                      const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                      ptrdiff_t rowStride, ptrdiff_t columnStride, double* stateRe,
                      double* stateIm)
{
    laneCascadeReal(sections, sectionCount, xRe, yRe, rows, columns, rowStride, columnStride,
                    stateRe);
    laneCascadeReal(sections, sectionCount, xIm, yIm, rows, columns, rowStride, columnStride,
                    stateIm);
}

void laneCascadeComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                        const double* xRe, const double* xIm, double* yRe, double* yIm,
                        size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                        double* stateRe, double* stateIm)
{
    ComplexLaneCoefficient c[5 * maxLaneSections];
    ComplexLaneValue lanes[2 * maxLaneSections];
    for (size_t i = 0; i < 5 * sectionCount; ++i)
        c[i] = {ColumnLanes::broadcast(sectionsRe[i]), ColumnLanes::broadcast(sectionsIm[i])};
    // The state is stored as two planes but filtered as pairs, so it passes through these arrays
    // on the way in and on the way out.
    Lanes re[2 * maxLaneSections], im[2 * maxLaneSections];
    for (size_t j = 0; j + laneWidth <= columns; j += laneWidth) {
        const size_t offset = 2 * sectionCount * j;
        const ptrdiff_t first = ptrdiff_t(j) * columnStride;
        gatherState(stateRe + offset, sectionCount, re);
        gatherState(stateIm + offset, sectionCount, im);
        for (size_t i = 0; i < 2 * sectionCount; ++i)
            lanes[i] = {re[i], im[i]};
        withAdjacency(rowStride, columnStride, [&](auto adjacent) {
            constexpr Adjacent a = decltype(adjacent)::value;
            const PlaneLanes<a> inRe{xRe + first, rowStride, columnStride};
            const ComplexLanesOut<a> out{{yRe + first, rowStride, columnStride},
                                         {yIm + first, rowStride, columnStride}};
            // Tested once for each group, outside the row loop. With a null xIm the source is
            // built from the real plane alone, and no imaginary pointer is formed.
            if (xIm)
                laneGroup<ComplexLaneValue, maxComplexPass>(
                    c, lanes, sectionCount,
                    ComplexLanesIn<a>{inRe, {xIm + first, rowStride, columnStride}}, out, rows);
            else
                laneGroup<ComplexLaneValue, maxComplexPass>(
                    c, lanes, sectionCount, RealAsComplexLanesIn<a>{inRe}, out, rows);
        });
        // Splits the pairs back into planes, since the caller keeps real and imaginary delay
        // values in separate blocks.
        for (size_t i = 0; i < 2 * sectionCount; ++i) {
            re[i] = lanes[i].re;
            im[i] = lanes[i].im;
        }
        scatterState(stateRe + offset, sectionCount, re);
        scatterState(stateIm + offset, sectionCount, im);
    }
}

} // namespace TARQUEN_ISA
