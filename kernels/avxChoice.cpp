#include "avxChoice.h"

#include "kernelPaths.h"
#include "saturatingProduct.h"

namespace {

constexpr size_t avxWorthAsking = size_t(1) << 14; // section·samples

// The processor's answer cannot change while the process runs, so it is asked once, by the
// first call that repays asking, and every call after that takes the answer, however small: a
// caller that filters a stream in many small calls would otherwise pay the question every call,
// or stay on the baseline path. Threads that race to ask first all get the same answer and store
// the same value. The compiler's atomic built-ins rather than std::atomic, whose helper functions
// an unoptimised build would leave as global symbols in the static C library.
int avxAnswer = 0; // 0 not asked yet, 1 no, 2 yes

} // namespace

bool takeAvx(size_t rows, size_t columns, size_t sectionCount)
{
    int known = __atomic_load_n(&avxAnswer, __ATOMIC_RELAXED);
    if (known == 0) {
        if (saturatingProduct(saturatingProduct(rows, columns), sectionCount) < avxWorthAsking)
            return false;
        known = avxUsable() ? 2 : 1;
        __atomic_store_n(&avxAnswer, known, __ATOMIC_RELAXED);
    }
    return known == 2;
}
