// Which path of kernelPaths.h a call takes: the best one the processor has, where the work repays
// asking. The question (on x86-64 a CPUID instruction) can take microseconds under
// virtualisation, longer than the baseline path needs for a small call; it is asked at most once
// a process, and once it has been asked every call takes the answer. Every path gives the same
// bits, NaN results included, so the choice changes only the time.
#ifndef TARQUEN_KERNELS_PATHCHOICE_H
#define TARQUEN_KERNELS_PATHCHOICE_H

#include <cstddef>

// An index into kernelPaths.
size_t choosePath(size_t rows, size_t columns, size_t sectionCount);

#endif
