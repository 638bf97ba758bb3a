// Each instruction-set path's three kernels and its column-lane kernels, as kernels/kernelPaths.h lists them, for the tests
// that run every path; a path the processor lacks is skipped where `usable` says so.
#ifndef TARQUEN_TESTS_INSTRUCTIONSETPATHS_H
#define TARQUEN_TESTS_INSTRUCTIONSETPATHS_H

#include "kernels/kernelPaths.h"

struct InstructionSetPath {
    const char* name;
    decltype(&sse2::cascadeReal) cascadeReal;
    decltype(&sse2::cascadeSplit) cascadeSplit;
    decltype(&sse2::cascadeComplex) cascadeComplex;
    decltype(&sse2::laneColumns) laneColumns;
    decltype(&sse2::laneCascadeReal) laneCascadeReal;
    decltype(&sse2::laneCascadeSplit) laneCascadeSplit;
    decltype(&sse2::laneCascadeComplex) laneCascadeComplex;
    bool (*usable)();
};

inline bool alwaysUsable() { return true; }

inline const InstructionSetPath instructionSetPaths[] = {
    {"sse2", sse2::cascadeReal, sse2::cascadeSplit, sse2::cascadeComplex, sse2::laneColumns,
     sse2::laneCascadeReal, sse2::laneCascadeSplit, sse2::laneCascadeComplex, alwaysUsable},
    {"avx", avx::cascadeReal, avx::cascadeSplit, avx::cascadeComplex, avx::laneColumns,
     avx::laneCascadeReal, avx::laneCascadeSplit, avx::laneCascadeComplex, avxUsable},
};

#endif
