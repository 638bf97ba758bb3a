#include "avxChoice.h"

#include "kernelPaths.h"

// The processor is asked once, by the first call, and its answer kept for every later one: the
// question (a CPUID instruction) can take microseconds under virtualisation. A function-local
// static is initialised once even where several threads make their first call together.
bool takeAvx()
{
    static const bool usable = avxUsable();
    return usable;
}
