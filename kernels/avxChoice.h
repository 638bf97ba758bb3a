// Whether a call takes the AVX path: wherever the processor has it, whatever the size of the call.
// Both paths give the same bits, NaN results included, so the choice changes only the time.
#ifndef TARQUEN_KERNELS_AVXCHOICE_H
#define TARQUEN_KERNELS_AVXCHOICE_H

bool takeAvx();

#endif
