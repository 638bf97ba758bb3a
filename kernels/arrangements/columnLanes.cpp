// The column-lane kernels (columnLanes.h) over strided data and the caller's state, in each form:
// column j's delay values at state + 2·sectionCount·j, section k's pair at 2k and 2k + 1, one
// such block per plane where there are two.
#include <iterator>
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
// The most registers of columns side by side in one pass.
constexpr size_t maxInFlight = 4;
// Strided columns go a tile of rows at a time, of about this many bytes of a band of them, whose
// every sample the cache keeps while each group of registers takes its columns' piece of it.
constexpr size_t laneTileBytes = 131072;
// The same for columns whose next tile is fetched ahead (nextTile).
constexpr size_t fetchedTileBytes = 16384;

// std::min, but ours: unoptimised, its instantiation would be a global symbol of the static C
// library.
constexpr size_t fewer(size_t a, size_t b) { return b < a ? b : a; }

// The rows of one tile of strided columns (inRowTiles): a whole number of the lanes' tiles.
constexpr size_t stridedLaneRows(size_t columns, size_t bytes)
{
    const size_t rows = fewer(stridedTileRows, bytes / (sizeof(double) * columns));
    return rows < laneWidth ? laneWidth : rows / laneWidth * laneWidth;
}

// For each form and kind, the section counts at which a register of columns is faster in the
// lanes than its columns one at a time with their sections in lanes: the path's Crossover
// (pathCrossover.h).
template <size_t n>
size_t wholeRegisters(size_t columns, size_t sectionCount, size_t rows, ptrdiff_t rowStride,
                      const LanesFaster (&faster)[n])
{
    size_t i = 0;
    while (rows > faster[i].rowsUpTo)
        ++i;
    const SectionCounts counts = rowStride == 1 ? faster[i].adjacentRows : faster[i].stridedRows;
    return contains(counts, sectionCount) ? columns / laneWidth * laneWidth : 0;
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

// The lanes' columns in bands of at most bandRegisters registers, band(first column, registers),
// each band's delay values held in lanes from the first of its rows to the last.
constexpr size_t bandRegisters = 16;
template <class Band>
void inBands(size_t columns, size_t most, Band&& band)
{
    const size_t registers = columns / laneWidth;
    for (size_t first = 0; first < registers; first += most)
        band(first * laneWidth, fewer(most, registers - first));
}

// Whether the lines of interleaved columns' next tile are asked for ahead (nextTile): where a row
// is wider than the `grouped` registers that a pass takes at once and than widestUnfetched cache
// lines, and the passes ask (grouped 0: passes through cascadeColumn's groups, which do not).
// Real columns gain from it from rows of 64 columns, not 16 (AVX; none between measured), and
// complex ones, reading and writing twice the planes, from 16 and not 8.
struct Ahead {
    size_t grouped, widestUnfetched;
};
bool fetchedAhead(ptrdiff_t rowStride, ptrdiff_t columnStride, Ahead ahead)
{
    return ahead.grouped > 0 && columnStride == 1 &&
           rowStride > ptrdiff_t(ahead.grouped * laneWidth) &&
           rowStride > ptrdiff_t(ahead.widestUnfetched * rowsPerLine);
}

// rowTile(first, n) for tiles of rows of a band of `registers` registers of columns, in order:
// the whole column where its rows are adjacent, and otherwise tiles of laneTileBytes of the band,
// which every group of registers of the band takes its piece of while the tile's cache lines,
// which several registers share, are still in the cache. Each register's state carries it from
// one tile to the next, which gives the bits of one whole column.
template <class RowTile>
void inRowTiles(size_t rows, size_t registers, ptrdiff_t rowStride, ptrdiff_t columnStride,
                Ahead ahead, RowTile&& rowTile)
{
    const size_t tile = rowStride == 1 ? rows
                        : fetchedAhead(rowStride, columnStride, ahead)
                            ? stridedLaneRows(registers * laneWidth, fetchedTileBytes)
                            : stridedLaneRows(registers * laneWidth, laneTileBytes);
    for (size_t first = 0; first < rows; first += tile)
        rowTile(first, fewer(tile, rows - first));
}

// Interleaved columns, many to a row: each group of registers takes a small piece of every row,
// a few lines far apart from the last, which the processor does not fetch ahead as it does a
// stream of lines one after another, and which from memory take twice as long or more. So while
// the band's groups take one tile, they ask for the next tile's lines row by row, as a stream, a
// few with each step: all of them by the tile's last steps. Nothing where each column's rows are
// adjacent, or the columns are not: those take their lines as streams.
RowsAhead nextTile(size_t rows, size_t registers, ptrdiff_t rowStride, ptrdiff_t columnStride,
                   Ahead fetched, size_t firstRow, size_t n, size_t rowsPerStep)
{
    RowsAhead ahead;
    if (!fetchedAhead(rowStride, columnStride, fetched) || firstRow + n >= rows)
        return ahead;
    const size_t grouped = fetched.grouped;
    const size_t width = registers * laneWidth * sizeof(double);
    ahead.rowBytes = rowStride * ptrdiff_t(sizeof(double));
    ahead.linesPerRow = (width + 63) / 64 + 1;
    ahead.rowsLeft = fewer(n, rows - firstRow - n);
    const size_t steps = (n / rowsPerStep) * ((registers + grouped - 1) / grouped);
    ahead.perStep = steps == 0 ? 0 : (ahead.rowsLeft * ahead.linesPerRow + steps - 1) / steps;
    return ahead;
}
// A plane of the band for nextTile's lines to take, its first column at p, the tile's first row
// at firstRow.
void alsoAhead(RowsAhead& ahead, const double* p, ptrdiff_t rowStride, size_t firstRow,
               size_t n, bool written)
{
    if (ahead.perStep == 0 || !p)
        return;
    ahead.plane[ahead.planes] = reinterpret_cast<const char*>(p + ptrdiff_t(firstRow + n) * rowStride);
    ahead.written[ahead.planes++] = written;
}

// How many registers of columns go through a pass of count sections side by side: as many as
// leave room, beside their 2·count delay values each, for the values in flight; where more
// sections would not fit, one register at a time, through cascadeColumn's groups.
constexpr size_t inFlight(size_t count, size_t registersLeft)
{
    return fewer(count == 1 ? maxInFlight : count == 2 ? 2 : 1, registersLeft);
}

// The lanes' delay values for one register of columns of a group side by side.
constexpr size_t laneStateStride = 2 * maxLaneSections;

// P = count sections, 1 or 2, over n rows of R registers of columns, register g's delay values at
// lanes + g·laneStateStride.
template <class Form, size_t R, class Value, class Coefficient, class Source, class Sink>
void passOf(size_t count, const Coefficient* c, Value* lanes, const Source (&in)[R],
            const Sink (&out)[R], size_t n, RowsAhead& rowsAhead)
{
    if (count == 1)
        lanePass<Form, 1, R>(c, lanes, laneStateStride, in, out, n, rowsAhead);
    else
        lanePass<Form, 2, R>(c, lanes, laneStateStride, in, out, n, rowsAhead);
}

template <class Plane>
Plane shifted(Plane plane, size_t columns, size_t rows)
{
    plane.p += ptrdiff_t(columns) * plane.columnStride + ptrdiff_t(rows) * plane.rowStride;
    return plane;
}
template <Adjacent a>
RealLanesIn<a> shifted(RealLanesIn<a> in, size_t columns, size_t rows)
{
    return {shifted(in.x, columns, rows)};
}
template <Adjacent a>
RealLanesOut<a> shifted(RealLanesOut<a> out, size_t columns, size_t rows)
{
    return {shifted(out.y, columns, rows)};
}
template <Adjacent a>
ComplexLanesIn<a> shifted(ComplexLanesIn<a> in, size_t columns, size_t rows)
{
    return {shifted(in.re, columns, rows), shifted(in.im, columns, rows)};
}
template <Adjacent a>
RealAsComplexLanesIn<a> shifted(RealAsComplexLanesIn<a> in, size_t columns, size_t rows)
{
    return {shifted(in.re, columns, rows)};
}
template <Adjacent a>
ComplexLanesOut<a> shifted(ComplexLanesOut<a> out, size_t columns, size_t rows)
{
    return {shifted(out.re, columns, rows), shifted(out.im, columns, rows)};
}

// Where each column's rows are adjacent, columns a power of two of bytes apart fall in the same
// sets of the caches, and the 4·R columns read and 4·R written by R registers side by side would
// be more of them than a set has ways: each line would be evicted, and its prefetched successor
// with it, before the pass was done with it. So the registers go skewRows rows apart, register g
// that many more behind register g − 1, each register's lines in sets of their own: ahead of the
// pass side by side, each register runs alone through the rows by which it leads the last, and
// after it, through those by which it trails the first.
constexpr size_t skewRows = 16;

// n rows of the columns of R registers side by side, the first register's at in and out:
// pass(from, to, g, rows) runs the registers of from and to, the first of them register g, over
// their next rows.
template <size_t R, Adjacent a, class Source, class Sink, class Pass>
void sideBySide(Source in, Sink out, size_t n, Pass&& pass)
{
    const size_t skew = a == Adjacent::columns && n >= 4 * (R - 1) * skewRows ? skewRows : 0;
    auto alone = [&](size_t g, size_t first, size_t rows) {
        const Source from[1] = {shifted(in, g * laneWidth, first)};
        const Sink to[1] = {shifted(out, g * laneWidth, first)};
        pass(from, to, g, rows);
    };
    Source from[R];
    Sink to[R];
    for (size_t g = 0; g < R; ++g) {
        const size_t lead = (R - 1 - g) * skew;
        if (lead > 0)
            alone(g, 0, lead);
        from[g] = shifted(in, g * laneWidth, lead);
        to[g] = shifted(out, g * laneWidth, lead);
    }
    const size_t together = n - (R - 1) * skew;
    pass(from, to, 0, together);
    for (size_t g = 1; g < R; ++g)
        alone(g, (R - 1 - g) * skew + together, g * skew);
}

// count sections over n rows of the columns of R registers, the first at in and out, register g's
// delay values at lanes + g·laneStateStride.
template <class Form, size_t R, Adjacent a>
void registersGroup(const Lanes* c, Lanes* lanes, size_t count, PlaneLanes<a> in,
                    PlaneLanesOut<a> out, size_t n, RowsAhead& rowsAhead)
{
    if constexpr (R == 1) {
        const RealLanesIn<a> from[1] = {{in}};
        const RealLanesOut<a> to[1] = {{out}};
        static_assert(maxRealPass == 4);
        switch (count) {
        case 1:
            lanePass<Form, 1, 1>(c, lanes, laneStateStride, from, to, n, rowsAhead);
            break;
        case 2:
            lanePass<Form, 2, 1>(c, lanes, laneStateStride, from, to, n, rowsAhead);
            break;
        case 3:
            lanePass<Form, 3, 1>(c, lanes, laneStateStride, from, to, n, rowsAhead);
            break;
        case 4:
            lanePass<Form, 4, 1>(c, lanes, laneStateStride, from, to, n, rowsAhead);
            break;
        default:
            laneGroup<Form, Lanes, maxRealPass>(c, lanes, count, from[0], to[0], n);
        }
    } else {
        sideBySide<R, a>(RealLanesIn<a>{in}, RealLanesOut<a>{out}, n,
                         [&](const auto& from, const auto& to, size_t g, size_t rows) {
                             RowsAhead none;
                             passOf<Form, std::extent_v<std::remove_reference_t<decltype(from)>>>(
                                 count, c, lanes + g * laneStateStride, from, to, rows,
                                 std::size(from) == R ? rowsAhead : none);
                         });
    }
}

// Complex sections a band of at most this many registers at a time, fewer than real ones: each
// register's delay values take twice the room.
constexpr size_t complexBandRegisters = 8;

// count sections over n rows of one register of complex values.
template <class Form, class Source, class Sink>
void complexGroup(const ComplexLaneCoefficient* c, ComplexLaneValue* state, size_t count,
                  Source in, Sink out, size_t n, RowsAhead& rowsAhead)
{
    static_assert(maxComplexPass == 2);
    if (count == 1)
        complexLanePass<Form, 1>(c, state, in, out, n, rowsAhead);
    else if (count == 2)
        complexLanePass<Form, 2>(c, state, in, out, n, rowsAhead);
    else
        laneGroup<Form, ComplexLaneValue, maxComplexPass>(c, state, count, in, out, n);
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
        Lanes c[5 * maxLaneSections], lanes[bandRegisters * laneStateStride];
        for (size_t i = 0; i < 5 * count; ++i)
            c[i] = ColumnLanes::broadcast(sections[5 * firstSection + i]);
        const double* in = fromData ? x : y;
        // Registers a pass takes at once, where its passes ask for the next tile's lines.
        const Ahead grouped{count <= maxRealPass ? inFlight(count, maxInFlight) : 0, 4};
        inBands(columns, bandRegisters, [&](size_t band, size_t registers) {
            double* slice = state + 2 * sectionCount * band + 2 * firstSection;
            for (size_t g = 0; g < registers; ++g)
                gatherState(slice + sliceStride * ptrdiff_t(g * laneWidth), count, sliceStride,
                            lanes + g * laneStateStride);
            inRowTiles(rows, registers, rowStride, columnStride, grouped,
                       [&](size_t firstRow, size_t n) {
                RowsAhead rowsAhead = nextTile(rows, registers, rowStride, columnStride, grouped,
                                               firstRow, n, laneWidth);
                alsoAhead(rowsAhead, in + ptrdiff_t(band) * columnStride, rowStride, firstRow,
                          n, false);
                alsoAhead(rowsAhead, y + ptrdiff_t(band) * columnStride, rowStride, firstRow, n,
                          true);
                for (size_t i = 0, side = 0; i < registers; i += side) {
                    side = inFlight(count, registers - i);
                    withCount<maxInFlight>(side, [&](auto registersInFlight) {
                        constexpr size_t R = decltype(registersInFlight)::value;
                        const ptrdiff_t first = ptrdiff_t(band + i * laneWidth) * columnStride +
                                                ptrdiff_t(firstRow) * rowStride;
                        withAdjacency(rowStride, columnStride, [&](auto adjacent) {
                            constexpr Adjacent a = decltype(adjacent)::value;
                            registersGroup<Form, R>(
                                c, lanes + i * laneStateStride, count,
                                PlaneLanes<a>{in + first, rowStride, columnStride},
                                PlaneLanesOut<a>{y + first, rowStride, columnStride}, n,
                                rowsAhead);
                        });
                    });
                }
            });
            for (size_t g = 0; g < registers; ++g)
                scatterState(slice + sliceStride * ptrdiff_t(g * laneWidth), count, sliceStride,
                             lanes + g * laneStateStride);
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
        ComplexLaneValue lanes[complexBandRegisters * laneStateStride];
        for (size_t i = 0; i < 5 * count; ++i)
            c[i] = {ColumnLanes::broadcast(sectionsRe[5 * firstSection + i]),
                    ColumnLanes::broadcast(sectionsIm[5 * firstSection + i]),
                    ColumnLanes::broadcast(-sectionsIm[5 * firstSection + i])};
        // Past the first chunk, the data is the result so far, which is complex.
        const double* inRe = fromData ? xRe : yRe;
        const double* inIm = fromData ? xIm : yIm;
        const Ahead grouped{count <= maxComplexPass ? size_t(1) : 0, 1};
        inBands(columns, complexBandRegisters, [&](size_t band, size_t registers) {
            for (size_t g = 0; g < registers; ++g) {
                const size_t offset = 2 * sectionCount * (band + g * laneWidth) + 2 * firstSection;
                for (size_t i = 0; i < 2 * count; ++i)
                    lanes[g * laneStateStride + i] = {
                        ColumnLanes::gather(stateRe + offset + i, sliceStride),
                        ColumnLanes::gather(stateIm + offset + i, sliceStride)};
            }
            inRowTiles(rows, registers, rowStride, columnStride, grouped,
                       [&](size_t firstRow, size_t n) {
                const ptrdiff_t at = ptrdiff_t(band) * columnStride;
                RowsAhead rowsAhead = nextTile(rows, registers, rowStride, columnStride, grouped,
                                               firstRow, n, rowsPerLine);
                alsoAhead(rowsAhead, inRe + at, rowStride, firstRow, n, false);
                alsoAhead(rowsAhead, inIm ? inIm + at : nullptr, rowStride, firstRow, n, false);
                alsoAhead(rowsAhead, yRe + at, rowStride, firstRow, n, true);
                alsoAhead(rowsAhead, yIm + at, rowStride, firstRow, n, true);
                for (size_t g = 0; g < registers; ++g) {
                    const ptrdiff_t first = ptrdiff_t(band + g * laneWidth) * columnStride +
                                            ptrdiff_t(firstRow) * rowStride;
                    withAdjacency(rowStride, columnStride, [&](auto adjacent) {
                        constexpr Adjacent a = decltype(adjacent)::value;
                        const PlaneLanes<a> planeRe{inRe + first, rowStride, columnStride};
                        const ComplexLanesOut<a> out{{yRe + first, rowStride, columnStride},
                                                     {yIm + first, rowStride, columnStride}};
                        ComplexLaneValue* state = lanes + g * laneStateStride;
                        if (inIm)
                            complexGroup<Form>(
                                c, state, count,
                                ComplexLanesIn<a>{planeRe, {inIm + first, rowStride, columnStride}},
                                out, n, rowsAhead);
                        else
                            complexGroup<Form>(c, state, count, RealAsComplexLanesIn<a>{planeRe},
                                               out, n, rowsAhead);
                    });
                }
            });
            for (size_t g = 0; g < registers; ++g) {
                const size_t offset = 2 * sectionCount * (band + g * laneWidth) + 2 * firstSection;
                for (size_t i = 0; i < 2 * count; ++i) {
                    ColumnLanes::scatter(stateRe + offset + i, sliceStride,
                                         lanes[g * laneStateStride + i].re);
                    ColumnLanes::scatter(stateIm + offset + i, sliceStride,
                                         lanes[g * laneStateStride + i].im);
                }
            }
        });
    });
}

TARQUEN_LANE_KERNELS_OF_FORM(TARQUEN_FORM)

} // namespace TARQUEN_ISA
