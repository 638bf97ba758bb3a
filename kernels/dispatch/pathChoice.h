// Which path of kernelPaths.h a call takes: the best one the processor has. The question (on
// x86-64 a CPUID instruction) can take microseconds under virtualisation, so it is asked once a
// process, by its first call, and every call after that takes the answer, whatever its size.
// Every path gives the same bits, NaN results included, so the choice changes only the time.
#ifndef TARQUEN_KERNELS_PATHCHOICE_H
#define TARQUEN_KERNELS_PATHCHOICE_H

#include <cstddef>

// An index into kernelPaths.
size_t choosePath();

#endif
