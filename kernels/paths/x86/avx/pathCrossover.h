// The avx path's crossovers (../../../arrangements/laneCrossover.h), four columns to a register,
// measured (docs/kernels.md). A short column pays a column's fixed cost (filling and draining its
// groups' pipeline) for few rows, so short columns go in lanes through longer cascades, in passes
// of up to four sections. A form with no table of its own takes the direct form's.
#ifndef TARQUEN_KERNELS_PATHS_X86_AVX_PATHCROSSOVER_H
#define TARQUEN_KERNELS_PATHS_X86_AVX_PATHCROSSOVER_H

#include "../../../arrangements/laneCrossover.h"
#include "../../../step/sectionForms.h"

namespace TARQUEN_ISA {

constexpr size_t maxRealPass = 4, maxComplexPass = 2;

template <class Form>
struct Crossover {
    static constexpr LanesFaster real[] = {
        {512, 16, 16}, {4096, 10, 12}, {16384, 10, 6}, {anyRows, 8, 6}};
    static constexpr LanesFaster split[] = {
        {128, 16, 16}, {256, 16, 10}, {4096, 4, 6}, {anyRows, 4, 3}};
    static constexpr LanesFaster complex[] = {{256, 16, 16}, {4096, 3, 6}, {anyRows, 3, 2}};
};
template <>
struct Crossover<TransposedForm> {
    static constexpr LanesFaster real[] = {
        {1024, 16, 16}, {4096, 10, 16}, {16384, 10, 10}, {anyRows, 10, 6}};
    static constexpr LanesFaster split[] = {
        {128, 16, 16}, {4096, 4, 16}, {anyRows, 4, 4}};
    static constexpr LanesFaster complex[] = {
        {256, 16, 16}, {512, 6, 16}, {4096, 6, 6}, {anyRows, 6, 2}};
};

} // namespace TARQUEN_ISA

#endif
