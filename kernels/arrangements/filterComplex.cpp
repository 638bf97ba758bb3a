/*
 * Runs every column of complex data, held as separate real and imaginary planes, through a cascade
 * of complex sections. The lane kernel takes the first columns and cascadeColumn the remaining
 * ones, in the order walkColumns sets. Both write to disjoint slices of one state array, which
 * carries each column's delay values from one piece of rows to the next.
 */
#include "cascadeColumn.h"
#include "columnWalk.h"
#include "../dispatch/kernelPaths.h"
#include "pathGroups.h"

namespace TARQUEN_ISA {

namespace {
using Groups = ComplexGroupSizes::Groups;
constexpr size_t maxGroup = ComplexGroupSizes::maxGroup;
constexpr size_t granule = ComplexGroupSizes::granule;
constexpr size_t blockRows = 1024;
} // namespace

template <class Form>
void filterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,
                   const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,
                   size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
{
    // With 3 sections and 5 columns half is 30, so column 2 has its real parts from state[12] and
    // its imaginary parts from state[42].
    const size_t half = 2 * sectionCount * columns; // real parts of the delay values, then imaginary
    // Whole registers of columns in lanes where that is faster, the others one at a time.
    const size_t inLanes = laneColumnsComplex<Form>(columns, sectionCount, rows, rowStride);
    laneCascadeComplex<Form>(sectionsRe, sectionsIm, sectionCount, xRe, xIm, yRe, yIm, rows, inLanes,
                       rowStride, columnStride, state, state + half);
    const ptrdiff_t past = ptrdiff_t(inLanes) * columnStride;
    // One buffer serves every call below, since the pieces run strictly one after another.
    Pair buffer[blockRows];
    const ComplexSections sections{sectionsRe, sectionsIm};
    // A strided column comes back once per tile, so the callback must resume from state: 10000
    // rows of several columns arrive as 4096, 4096 and 1808.
    walkColumns(rows, columns - inLanes, rowStride, columnStride,
                [&](auto step, ptrdiff_t at, size_t j, size_t n) {
                    using Step = decltype(step);
                    // j counts from the first column left over, so inLanes is added back here, as
                    // past is for the samples.
                    double* p = state + 2 * sectionCount * (inLanes + j);
                    const PlaneStates slices{p, p + half};
                    const PlanesOut<Step> out{yRe + past + at, yIm + past + at, step};
                    if (xIm)
                        cascadeColumn<Form, Groups, maxGroup, ComplexLanes, granule>(
                            sections, slices,
                            PlanesIn<Step>{xRe + past + at, xIm + past + at, step}, out, n,
                            sectionCount, LaneBuffer{buffer}, blockRows);
                    else
                        cascadeColumn<Form, Groups, maxGroup, ComplexLanes, granule>(
                            sections, slices, RealAsComplexIn<Step>{xRe + past + at, step}, out,
                            n, sectionCount, LaneBuffer{buffer}, blockRows);
                });
}

TARQUEN_FILTER_COMPLEX_OF_FORM(TARQUEN_FORM)

} // namespace TARQUEN_ISA
