#include <cpuid.h>

#include "../../dispatch/kernelPaths.h"

bool avxUsable()
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const unsigned osSavesState = 1u << 27, hasAvx = 1u << 28;
    if ((ecx & (osSavesState | hasAvx)) != (osSavesState | hasAvx))
        return false;
    // The operating system must save and restore both the SSE and the AVX halves of the registers.
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6) == 0x6;
}
