// Each instruction-set path's three kernels, the three inner kernels they share with the C
// library and the column-lane kernels beneath those, as kernels/kernelPaths.h lists them, for the tests that run every path; a path the
// processor lacks is skipped where `usable` says so.
#ifndef TARQUEN_TESTS_INSTRUCTIONSETPATHS_H
#define TARQUEN_TESTS_INSTRUCTIONSETPATHS_H

#include "kernels/kernelPaths.h"

struct InstructionSetPath {
    const char* name;
    decltype(&baseline::cascadeReal) cascadeReal;
    decltype(&baseline::cascadeSplit) cascadeSplit;
    decltype(&baseline::cascadeComplex) cascadeComplex;
    decltype(&baseline::filterReal) filterReal;
    decltype(&baseline::filterSplit) filterSplit;
    decltype(&baseline::filterComplex) filterComplex;
    decltype(&baseline::laneColumnsReal) laneColumnsReal;
    decltype(&baseline::laneCascadeReal) laneCascadeReal;
    decltype(&baseline::laneCascadeSplit) laneCascadeSplit;
    decltype(&baseline::laneCascadeComplex) laneCascadeComplex;
    bool (*usable)();
};

inline bool alwaysUsable() { return true; }

inline const InstructionSetPath instructionSetPaths[] = {
#if defined(__x86_64__)
    {"sse2", sse2::cascadeReal, sse2::cascadeSplit, sse2::cascadeComplex, sse2::filterReal,
     sse2::filterSplit, sse2::filterComplex, sse2::laneColumnsReal, sse2::laneCascadeReal,
     sse2::laneCascadeSplit, sse2::laneCascadeComplex, alwaysUsable},
    {"avx", avx::cascadeReal, avx::cascadeSplit, avx::cascadeComplex, avx::filterReal,
     avx::filterSplit, avx::filterComplex, avx::laneColumnsReal, avx::laneCascadeReal,
     avx::laneCascadeSplit, avx::laneCascadeComplex, avxUsable},
#elif defined(__aarch64__)
    {"neon", neon::cascadeReal, neon::cascadeSplit, neon::cascadeComplex, neon::filterReal,
     neon::filterSplit, neon::filterComplex, neon::laneColumnsReal, neon::laneCascadeReal,
     neon::laneCascadeSplit, neon::laneCascadeComplex, alwaysUsable},
#else
    {"portable", portable::cascadeReal, portable::cascadeSplit, portable::cascadeComplex,
     portable::filterReal, portable::filterSplit, portable::filterComplex,
     portable::laneColumnsReal, portable::laneCascadeReal, portable::laneCascadeSplit,
     portable::laneCascadeComplex, alwaysUsable},
#endif
};

#endif
