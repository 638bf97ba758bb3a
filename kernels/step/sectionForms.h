// The forms a section's recurrence can take. A form is a tag: the kernels are templates over it,
// and each path's own sectionStep(form, ...) (sectionStep.h) is its step, so that no two paths
// share a step's code. stateWidth is the number of doubles of state a section keeps per plane of a
// column, in the layout of filter.h: section k's at stateWidth·k of its column's slice, the slice
// stateWidth·sectionCount doubles long.
//
// Every form takes five coefficients a section for (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²):
// (c0, c1, c2, c3, c4) = (−a1, −a2, b0, b1, b2) in the direct and exact forms, which add the
// feedback, and (a1, a2, b0, b1, b2) in the transposed form, which subtracts it as scipy does:
// feedbackSubtracted says which.
#ifndef TARQUEN_KERNELS_SECTIONFORMS_H
#define TARQUEN_KERNELS_SECTIONFORMS_H

#include <cstddef>

// Direct form II: the pair holds (s1, s2), the section's internal value one and two steps back.
// The module's arithmetic.
struct DirectForm {
    static constexpr size_t stateWidth = 2;
    static constexpr bool feedbackSubtracted = false;
};

// Transposed direct form II: the pair holds (z1, z2), the two delay values of scipy's
// signal.sosfilt, as its zi[k] holds them. scipy's arithmetic.
struct TransposedForm {
    static constexpr size_t stateWidth = 2;
    static constexpr bool feedbackSubtracted = true;
};

// Transposed direct form II in double-double arithmetic (exactStep.h, exactComplexStep.h): the
// four doubles hold z1 as the pair z1 hi + z1 lo, then z2 as z2 hi + z2 lo, scipy's two delay
// values; (z1, 0, z2, 0) is scipy's zi (z1, z2). Complex sections keep each part so, in the two
// halves of the state.
struct ExactForm {
    static constexpr size_t stateWidth = 4;
    static constexpr bool feedbackSubtracted = false;
};

#endif
