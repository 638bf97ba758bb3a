// x86-64's paths: SSE2, which every x86-64 processor has, and AVX, where the processor has it and
// the operating system keeps its registers.
#ifndef TARQUEN_KERNELS_PATHS_X86_MACHINEPATHS_H
#define TARQUEN_KERNELS_PATHS_X86_MACHINEPATHS_H

bool avxUsable();

#define TARQUEN_FOR_EACH_PATH(body) body(sse2, alwaysUsable) body(avx, avxUsable)
namespace sse2 {}
namespace baseline = sse2;

#endif
