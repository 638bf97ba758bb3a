#include "cascadeColumn.h"
#include "columnWalk.h"
#include "kernelPaths.h"
#include "quadSteadyState.h"
#include "sectionGroups.h"

namespace TARQUEN_ISA {

namespace {
#ifdef __AVX__
using Groups = QuadGroups;
// Up to four registers of four sections in one group. Four hold every delay value and output only
// with a few spills, so their step costs half again the step of three: 13 to 16 sections still
// run fastest as one group, but a longer cascade runs faster in groups of at most three registers.
constexpr size_t maxGroup = 16;
constexpr size_t granule = 4;
constexpr size_t longGroup = 12;
#else
using Groups = PairedGroups;
constexpr size_t maxGroup = 6; // three pairs of sections, four registers each
constexpr size_t granule = 1;
constexpr size_t longGroup = maxGroup;
#endif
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
