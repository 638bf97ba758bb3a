// Each instruction-set path's three kernels, as kernels/kernelPaths.h lists them, for the tests
// that run every path; a path the processor lacks is skipped where `usable` says so.
#ifndef TARQUEN_TESTS_INSTRUCTIONSETPATHS_H
#define TARQUEN_TESTS_INSTRUCTIONSETPATHS_H

#include "kernels/kernelPaths.h"

struct InstructionSetPath {
    const char* name;
    decltype(&sse2::cascadeReal) cascadeReal;
    decltype(&sse2::cascadeSplit) cascadeSplit;
    decltype(&sse2::cascadeComplex) cascadeComplex;
    bool (*usable)();
};

inline bool alwaysUsable() { return true; }

inline const InstructionSetPath instructionSetPaths[] = {
    {"sse2", sse2::cascadeReal, sse2::cascadeSplit, sse2::cascadeComplex, alwaysUsable},
    {"avx", avx::cascadeReal, avx::cascadeSplit, avx::cascadeComplex, avxUsable},
};

#endif
