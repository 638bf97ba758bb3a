#include "pathChoice.h"

#include "kernelPaths.h"

namespace {

// The processor's answer cannot change while the process runs, so it is asked once, by the first
// call, and every call after that takes the answer: a caller that filters a stream in many small
// calls pays the question once, not every call, and never stays on the baseline path. Threads that race to ask first all get the same answer and store
// the same value. The compiler's atomic built-ins rather than std::atomic, whose helper functions
// an unoptimised build would leave as global symbols in the static C library.
size_t answer = 0; // 0 not asked yet, else the path's index + 1

// The last usable path of the list, which prefers each path to those before it.
size_t bestUsablePath()
{
    for (size_t i = pathCount; i-- > baselinePath + 1;)
        if (kernelPaths<DirectForm>[i].usable())
            return i;
    return baselinePath;
}

} // namespace

size_t choosePath()
{
    if (pathCount == 1)
        return baselinePath;
    size_t known = __atomic_load_n(&answer, __ATOMIC_RELAXED);
    if (known == 0) {
        known = bestUsablePath() + 1;
        __atomic_store_n(&answer, known, __ATOMIC_RELAXED);
    }
    return known - 1;
}
