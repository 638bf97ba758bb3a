// Each instruction-set path's three kernels, the three inner kernels they share with the C
// library and the column-lane kernels beneath those, as kernels/kernelPaths.h lists them, for the tests that run every path; a path the
// processor lacks is skipped where `usable` says so.
#ifndef TARQUEN_TESTS_INSTRUCTIONSETPATHS_H
#define TARQUEN_TESTS_INSTRUCTIONSETPATHS_H

#include "kernels/kernelPaths.h"

struct InstructionSetPath {
    const char* name;
    decltype(&sse2::cascadeReal) cascadeReal;
    decltype(&sse2::cascadeSplit) cascadeSplit;
    decltype(&sse2::cascadeComplex) cascadeComplex;
    decltype(&sse2::filterReal) filterReal;
    decltype(&sse2::filterSplit) filterSplit;
    decltype(&sse2::filterComplex) filterComplex;
    decltype(&sse2::laneColumnsReal) laneColumnsReal;
    decltype(&sse2::laneCascadeReal) laneCascadeReal;
    decltype(&sse2::laneCascadeSplit) laneCascadeSplit;
    decltype(&sse2::laneCascadeComplex) laneCascadeComplex;
    bool (*usable)();
};

inline bool alwaysUsable() { return true; }

inline const InstructionSetPath instructionSetPaths[] = {
    {"sse2", sse2::cascadeReal, sse2::cascadeSplit, sse2::cascadeComplex, sse2::filterReal,
     sse2::filterSplit, sse2::filterComplex, sse2::laneColumnsReal, sse2::laneCascadeReal,
     sse2::laneCascadeSplit, sse2::laneCascadeComplex, alwaysUsable},
    {"avx", avx::cascadeReal, avx::cascadeSplit, avx::cascadeComplex, avx::filterReal,
     avx::filterSplit, avx::filterComplex, avx::laneColumnsReal, avx::laneCascadeReal,
     avx::laneCascadeSplit, avx::laneCascadeComplex, avxUsable},
};

#endif
