#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "krOutOfMemory.h"
#include "krRecords.h"
#include "krScope.h"

namespace {
thread_local size_t liveArrays = 0;

// A plane of m·n doubles, zero-filled; an empty plane still gets a valid pointer.
double* allocatePlane(size_t m, size_t n)
{
    size_t count = 0;
    if (__builtin_mul_overflow(m, n, &count) || count > SIZE_MAX / sizeof(double))
        return nullptr;
    auto* plane = static_cast<double*>(std::calloc(count ? count : 1, sizeof(double)));
    // A large plane comes fresh from the kernel, and filling it takes a page fault for every
    // 4 KiB; asking for transparent huge pages, as numpy does for its own large arrays, makes
    // that one fault for every 2 MiB. It is advice: where the kernel declines, only speed changes.
    const size_t bytes = count * sizeof(double);
    if (plane && bytes >= (size_t(4) << 20)) {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = (uintptr_t(plane) + page - 1) & ~(page - 1);
        const uintptr_t end = (uintptr_t(plane) + bytes) & ~(page - 1);
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return plane;
}
} // namespace

extern "C" krArray* krCreateDoubleMatrix_730(size_t m, size_t n, int complexity)
{
    if (krInjectedFailureIsDue()) {
        krFailAllocation();
        return nullptr;
    }
    auto* array = static_cast<krArray*>(std::calloc(1, sizeof(krArray)));
    double* pr = array ? allocatePlane(m, n) : nullptr;
    double* pi = pr && complexity ? allocatePlane(m, n) : nullptr;
    if (!array || !pr || (complexity && !pi)) {
        std::free(pr);
        std::free(array);
        krFailAllocation();
        return nullptr;
    }
    array->m = m;
    array->n = n;
    array->pr = pr;
    array->pi = pi;
    krRecordArrayMade(array);
    return array;
}

void krRecordArrayMade(krArray* array)
{
    krScopeLinkArray(array);
    ++liveArrays;
}

void krDestroyArrayRecord(krArray* array)
{
    krScopeUnlinkArray(array);
    if (!array->borrowed) {
        std::free(array->pr);
        std::free(array->pi);
    }
    std::free(array);
    --liveArrays;
}

extern "C" void krDestroyArray(krArray* array)
{
    if (array)
        krDestroyArrayRecord(array);
}

extern "C" size_t krGetM(const krArray* array) { return array->m; }
extern "C" size_t krGetN(const krArray* array) { return array->n; }
extern "C" bool krIsComplex(const krArray* array) { return array->pi != nullptr; }
extern "C" double* krGetPr(const krArray* array) { return array->pr; }
extern "C" double* krGetPi(const krArray* array) { return array->pi; }
extern "C" size_t krLiveArrayCount(void) { return liveArrays; }
