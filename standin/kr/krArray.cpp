#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "krOutOfMemory.h"
#include "krRecords.h"
#include "krScope.h"

namespace {
thread_local size_t liveArrays = 0;

constexpr size_t pageBytes = 4096;
constexpr size_t hugePageBytes = size_t(2) << 20;
#ifdef TARQUEN_SANITIZED
// Under the sanitizers every plane is a calloc block, so that an overrun of a large one is caught.
constexpr size_t mappedPlaneBytes = SIZE_MAX;
#else
constexpr size_t mappedPlaneBytes = size_t(4) << 20;
#endif

// Where a mapped plane starts: the real plane at the start of its mapping, the imaginary plane
// half a page in. A kernel that writes both planes of a large result at every sample runs two
// store streams through the cache, and two streams at the same offset within their pages
// slowed a call by up to 1.8 times, depending on where the pages happened to fall.
size_t planeOffset(bool imaginary) { return imaginary ? pageBytes / 2 : 0; }

size_t mappingBytes(size_t bytes, bool imaginary)
{
    return (planeOffset(imaginary) + bytes + pageBytes - 1) & ~(pageBytes - 1);
}

// A large plane gets a mapping of its own, aligned to 2 MiB and advised to use transparent huge
// pages: fresh from the kernel it is already zero, and filling it takes one page fault for every
// 2 MiB rather than for every 4 KiB (measured here on an 8 MiB plane: 6.2 ms of writing with
// 4 KiB faults, 1.0 ms with huge pages, 0.8 ms into memory already touched). Left to malloc, a
// large block is mapped at an arbitrary 2 MiB phase, or, once the C library has raised its
// mapping threshold, carved from the heap and cleared with memset, so the speed of a call would
// change with the allocation history. The advice is only advice: where the kernel declines,
// only speed changes.
double* mapPlane(size_t bytes, bool imaginary)
{
    const size_t length = mappingBytes(bytes, imaginary);
    void* reserved = mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        return nullptr;
    const uintptr_t start = uintptr_t(reserved);
    const uintptr_t aligned = (start + hugePageBytes - 1) & ~uintptr_t(hugePageBytes - 1);
    if (aligned > start)
        munmap(reserved, aligned - start);
    if (start + hugePageBytes > aligned)
        munmap(reinterpret_cast<void*>(aligned + length), start + hugePageBytes - aligned);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<double*>(aligned + planeOffset(imaginary));
}

// A plane of m·n doubles, zero-filled; an empty plane still gets a valid pointer.
double* allocatePlane(size_t m, size_t n, bool imaginary)
{
    size_t count = 0;
    if (__builtin_mul_overflow(m, n, &count) ||
        count > (SIZE_MAX - 2 * hugePageBytes) / sizeof(double))
        return nullptr;
    if (count * sizeof(double) >= mappedPlaneBytes)
        return mapPlane(count * sizeof(double), imaginary);
    return static_cast<double*>(std::calloc(count ? count : 1, sizeof(double)));
}

void freePlane(double* plane, size_t m, size_t n, bool imaginary)
{
    if (!plane)
        return;
    const size_t bytes = m * n * sizeof(double);
    if (bytes >= mappedPlaneBytes)
        munmap(reinterpret_cast<char*>(plane) - planeOffset(imaginary),
               mappingBytes(bytes, imaginary));
    else
        std::free(plane);
}
} // namespace

extern "C" krArray* krCreateDoubleMatrix_730(size_t m, size_t n, int complexity)
{
    if (krInjectedFailureIsDue()) {
        krFailAllocation();
        return nullptr;
    }
    auto* array = static_cast<krArray*>(std::calloc(1, sizeof(krArray)));
    double* pr = array ? allocatePlane(m, n, false) : nullptr;
    double* pi = pr && complexity ? allocatePlane(m, n, true) : nullptr;
    if (!array || !pr || (complexity && !pi)) {
        freePlane(pr, m, n, false);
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
        freePlane(array->pr, array->m, array->n, false);
        freePlane(array->pi, array->m, array->n, true);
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
