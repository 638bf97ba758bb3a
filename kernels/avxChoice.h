// Whether a call takes the AVX path: where the processor has it and the work repays asking. The
// question (a CPUID instruction) can take microseconds under virtualisation, longer than the
// baseline path needs for a small call; it is asked at most once a process, and once it has been
// asked every call takes the answer. Both paths give the same bits, NaN results included, so the
// choice changes only the time.
#ifndef TARQUEN_KERNELS_AVXCHOICE_H
#define TARQUEN_KERNELS_AVXCHOICE_H

#include <cstddef>

bool takeAvx(size_t rows, size_t columns, size_t sectionCount);

#endif
