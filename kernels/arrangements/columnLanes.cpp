// The column-lane kernels (columnLanes.h) over strided data and the caller's state, in each form:
// column j's delay values at state + 2·sectionCount·j, section k's pair at 2k and 2k + 1, one
// such block per plane where there are two.
#include <type_traits>

#include "columnLanes.h"
#include "columnWalk.h"
#include "pathCrossover.h"
#include "../dispatch/kernelPaths.h"

namespace TARQUEN_ISA {

namespace {

constexpr size_t laneBlockBytes = 16384;
// The most sections the lane kernels take in one run over the rows.
constexpr size_t maxLaneSections = 16;

// std::min, but ours: unoptimised, its instantiation would be a global symbol of the static C
// library.
constexpr size_t fewer(size_t a, size_t b) { return b < a ? b : a; }

// For each form and kind, the most sections for which a register of columns is faster in the
// lanes than its columns one at a time with their sections in lanes: the path's Crossover
// (pathCrossover.h).
template <size_t n>
size_t wholeRegisters(size_t columns, size_t sectionCount, size_t rows, ptrdiff_t rowStride,
                      const LanesFaster (&faster)[n])
{
    size_t i = 0;
    while (rows > faster[i].rowsUpTo)
        ++i;
    const size_t upTo = rowStride == 1 ? faster[i].adjacentRows : faster[i].stridedRows;
    return sectionCount <= upTo ? columns / laneWidth * laneWidth : 0;
}

template <class Form, class Value, size_t maxPass, class Coefficient, class Source, class Sink>
void laneGroup(const Coefficient* c, Value* state, size_t sectionCount, Source in, Sink out,
               size_t rows)
{
    constexpr size_t blockRows = laneBlockBytes / sizeof(Value);
    Value buffer[blockRows];
    cascadeColumn<Form, LanePasses, maxPass, Value>(LaneSections<Coefficient>{c},
                                                   LaneState<Value>{state}, in, out, rows,
                                                   sectionCount, LanesBuffer<Value>{buffer},
                                                   blockRows);
}

// body(adjacency) with the layout that the strides give, as a compile-time constant.
template <class Body>
void withAdjacency(ptrdiff_t rowStride, ptrdiff_t columnStride, Body&& body)
{
    if (columnStride == 1)
        body(std::integral_constant<Adjacent, Adjacent::rows>{});
    else if (rowStride == 1)
        body(std::integral_constant<Adjacent, Adjacent::columns>{});
    else
        body(std::integral_constant<Adjacent, Adjacent::none>{});
}

// The delay values of count sections of laneWidth columns, lane q from column q's slice: a
// column's slice is `stride` doubles on from the one before.
void gatherState(const double* slice, size_t count, ptrdiff_t stride, Lanes* lanes)
{
    for (size_t i = 0; i < 2 * count; ++i)
        lanes[i] = ColumnLanes::gather(slice + i, stride);
}
void scatterState(double* slice, size_t count, ptrdiff_t stride, const Lanes* lanes)
{
    for (size_t i = 0; i < 2 * count; ++i)
        ColumnLanes::scatter(slice + i, stride, lanes[i]);
}

// A cascade of more than maxLaneSections sections runs as several of at most that many, one
// after another over all the rows: the first from the data to the result, the others on the
// result in place. chunk(first, count, fromData) runs sections first .. first + count − 1.
template <class Chunk>
void inChunks(size_t rows, size_t columns, size_t sectionCount, Chunk&& chunk)
{
    if (rows == 0 || columns < laneWidth)
        return;
    for (size_t first = 0; first < sectionCount; first += maxLaneSections)
        chunk(first, fewer(maxLaneSections, sectionCount - first), first == 0);
}

// rowTile(first, n) for tiles of rows of the lane kernels' columns, in order: the whole column
// where its rows are adjacent, and otherwise stridedTileRows rows at a time, as walkColumns takes
// strided columns, so that every register of columns reads its piece of a tile while the tile's
// cache lines, which several registers share, are still in the cache. Each register's state
// carries it from one tile to the next, which gives the bits of one whole column.
template <class RowTile>
void inRowTiles(size_t rows, ptrdiff_t rowStride, RowTile&& rowTile)
{
    const size_t tile = rowStride == 1 ? rows : stridedTileRows;
    for (size_t first = 0; first < rows; first += tile)
        rowTile(first, fewer(tile, rows - first));
}

} // namespace

template <class Form>
TARQUEN_LANE_COLUMNS(laneColumnsReal)
{
    return wholeRegisters(columns, sectionCount, rows, rowStride, Crossover<Form>::real);
}
template <class Form>
TARQUEN_LANE_COLUMNS(laneColumnsSplit)
{
    return wholeRegisters(columns, sectionCount, rows, rowStride, Crossover<Form>::split);
}
template <class Form>
TARQUEN_LANE_COLUMNS(laneColumnsComplex)
{
    return wholeRegisters(columns, sectionCount, rows, rowStride, Crossover<Form>::complex);
}

template <class Form>
void laneCascadeReal(const double* sections, size_t sectionCount, const double* x, double* y,
                     size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                     double* state)
{
    const ptrdiff_t sliceStride = ptrdiff_t(2 * sectionCount);
    inChunks(rows, columns, sectionCount, [&](size_t firstSection, size_t count, bool fromData) {
        Lanes c[5 * maxLaneSections], lanes[2 * maxLaneSections];
        for (size_t i = 0; i < 5 * count; ++i)
            c[i] = ColumnLanes::broadcast(sections[5 * firstSection + i]);
        const double* in = fromData ? x : y;
        inRowTiles(rows, rowStride, [&](size_t firstRow, size_t n) {
            for (size_t j = 0; j + laneWidth <= columns; j += laneWidth) {
                double* slice = state + 2 * sectionCount * j + 2 * firstSection;
                const ptrdiff_t first =
                    ptrdiff_t(j) * columnStride + ptrdiff_t(firstRow) * rowStride;
                gatherState(slice, count, sliceStride, lanes);
                withAdjacency(rowStride, columnStride, [&](auto adjacent) {
                    constexpr Adjacent a = decltype(adjacent)::value;
                    laneGroup<Form, Lanes, maxRealPass>(
                        c, lanes, count, RealLanesIn<a>{{in + first, rowStride, columnStride}},
                        RealLanesOut<a>{{y + first, rowStride, columnStride}}, n);
                });
                scatterState(slice, count, sliceStride, lanes);
            }
        });
    });
}

template <class Form>
void laneCascadeSplit(const double* sections, size_t sectionCount, const double* xRe,
                      const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
                      ptrdiff_t rowStride, ptrdiff_t columnStride, double* stateRe,
                      double* stateIm)
{
    laneCascadeReal<Form>(sections, sectionCount, xRe, yRe, rows, columns, rowStride,
                          columnStride, stateRe);
    laneCascadeReal<Form>(sections, sectionCount, xIm, yIm, rows, columns, rowStride,
                          columnStride, stateIm);
}

template <class Form>
void laneCascadeComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                        const double* xRe, const double* xIm, double* yRe, double* yIm,
                        size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                        double* stateRe, double* stateIm)
{
    const ptrdiff_t sliceStride = ptrdiff_t(2 * sectionCount);
    inChunks(rows, columns, sectionCount, [&](size_t firstSection, size_t count, bool fromData) {
        ComplexLaneCoefficient c[5 * maxLaneSections];
        ComplexLaneValue lanes[2 * maxLaneSections];
        Lanes re[2 * maxLaneSections], im[2 * maxLaneSections];
        for (size_t i = 0; i < 5 * count; ++i)
            c[i] = {ColumnLanes::broadcast(sectionsRe[5 * firstSection + i]),
                    ColumnLanes::broadcast(sectionsIm[5 * firstSection + i]),
                    ColumnLanes::broadcast(-sectionsIm[5 * firstSection + i])};
        // Past the first chunk, the data is the result so far, which is complex.
        const double* inRe = fromData ? xRe : yRe;
        const double* inIm = fromData ? xIm : yIm;
        inRowTiles(rows, rowStride, [&](size_t firstRow, size_t n) {
            for (size_t j = 0; j + laneWidth <= columns; j += laneWidth) {
                const size_t offset = 2 * sectionCount * j + 2 * firstSection;
                const ptrdiff_t first =
                    ptrdiff_t(j) * columnStride + ptrdiff_t(firstRow) * rowStride;
                gatherState(stateRe + offset, count, sliceStride, re);
                gatherState(stateIm + offset, count, sliceStride, im);
                for (size_t i = 0; i < 2 * count; ++i)
                    lanes[i] = {re[i], im[i]};
                withAdjacency(rowStride, columnStride, [&](auto adjacent) {
                    constexpr Adjacent a = decltype(adjacent)::value;
                    const PlaneLanes<a> planeRe{inRe + first, rowStride, columnStride};
                    const ComplexLanesOut<a> out{{yRe + first, rowStride, columnStride},
                                                 {yIm + first, rowStride, columnStride}};
                    if (inIm)
                        laneGroup<Form, ComplexLaneValue, maxComplexPass>(
                            c, lanes, count,
                            ComplexLanesIn<a>{planeRe, {inIm + first, rowStride, columnStride}},
                            out, n);
                    else
                        laneGroup<Form, ComplexLaneValue, maxComplexPass>(
                            c, lanes, count, RealAsComplexLanesIn<a>{planeRe}, out, n);
                });
                for (size_t i = 0; i < 2 * count; ++i) {
                    re[i] = lanes[i].re;
                    im[i] = lanes[i].im;
                }
                scatterState(stateRe + offset, count, sliceStride, re);
                scatterState(stateIm + offset, count, sliceStride, im);
            }
        });
    });
}

TARQUEN_LANE_KERNELS_OF_FORM(TARQUEN_FORM)

} // namespace TARQUEN_ISA
