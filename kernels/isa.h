// The kernels are built once for each instruction-set path (kernelPaths.h); everything they are
// made of lives in the namespace of its path, so that no two paths share an inline function.
#ifndef TARQUEN_KERNELS_ISA_H
#define TARQUEN_KERNELS_ISA_H

#ifndef TARQUEN_ISA
#if defined(__x86_64__)
#define TARQUEN_ISA sse2
#elif defined(__aarch64__)
#define TARQUEN_ISA neon
#else
#define TARQUEN_ISA portable
#endif
#endif

#endif
