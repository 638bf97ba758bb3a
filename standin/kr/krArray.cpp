/*
 * Makes and destroys arrays: a krArray record with one zero-filled plane, or two when complex.
 * Small planes come from calloc and large ones from mapLargePlane, and the record's dimensions
 * later tell freePlane which release fits. A finished array is linked to the scope and counted by
 * krRecordArrayMade; krDestroyArrayRecord undoes both.
 */
#include <cstdint>
#include <cstdlib>

#include "krLargePlanes.h"
#include "krOutOfMemory.h"
#include "krPlacement.h"
#include "krRecords.h"
#include "krScope.h"

namespace {
thread_local size_t liveArrays = 0;

#ifdef TARQUEN_ADDRESS_SANITIZED
// Under AddressSanitizer every plane is a calloc block, so that an overrun of a large one is caught.
constexpr size_t mappedPlaneBytes = SIZE_MAX;
#else
constexpr size_t mappedPlaneBytes = largePlaneBytes;
#endif

// A plane of m·n doubles, zero-filled; an empty plane still gets a valid pointer.
double* allocatePlane(size_t m, size_t n, bool imaginary)
{
    size_t count = 0;
    // The cap at half of SIZE_MAX bytes leaves mapLargePlane room to add its offset and round up
    // to whole pages without wrapping.
    if (__builtin_mul_overflow(m, n, &count) ||
        count > (SIZE_MAX / 2) / sizeof(double))
        return nullptr;
    if (count * sizeof(double) >= mappedPlaneBytes)
        return mapLargePlane(count * sizeof(double), imaginary);
    return static_cast<double*>(std::calloc(count ? count : 1, sizeof(double)));
}

void freePlane(double* plane, size_t m, size_t n, bool imaginary)
{
    if (!plane)
        return;
    // Must decide as allocatePlane did, so m and n may not change while the array lives: without
    // AddressSanitizer, 1024 by 512 doubles are exactly 4 MiB and came from a mapping, which free
    // cannot take.
    const size_t bytes = m * n * sizeof(double);
    if (bytes >= mappedPlaneBytes)
        unmapLargePlane(plane, bytes, imaginary);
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
    if (krPlacementMatches(m, n, complexity))
        return krCreatePlacedArray();
    auto* array = static_cast<krArray*>(std::calloc(1, sizeof(krArray)));
    double* pr = array ? allocatePlane(m, n, false) : nullptr;
    double* pi = pr && complexity ? allocatePlane(m, n, true) : nullptr;
    if (!array || !pr || (complexity && !pi)) {
        // Release comes first: inside a call krFailAllocation jumps out and does not return, and
        // the scope does not know this array yet.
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
