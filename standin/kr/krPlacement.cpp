// Arrays whose planes the program placed beforehand, so that a result made inside a module call
// can be written straight into memory the program already holds (a slice of a larger array,
// for instance) instead of being copied there afterwards.
#include "krPlacement.h"

#include <cstdlib>
#include <cstring>

#include "krOutOfMemory.h"
#include "krRecords.h"
#include "krScope.h"

namespace {
struct Placement {
    bool set;
    size_t m;
    size_t n;
    bool complex;
    double* pr;
    double* pi;
    bool clear;
};

thread_local Placement placement = {};
} // namespace

extern "C" bool krPlaceNextArray(size_t m, size_t n, int complexity, double* pr, double* pi,
                                 bool clear)
{
    placement.set = false;
    size_t count = 0, bytes = 0;
    if (m == 0 || n == 0 || !pr || (complexity && !pi) || (!complexity && pi) ||
        __builtin_mul_overflow(m, n, &count) ||
        __builtin_mul_overflow(count, sizeof(double), &bytes))
        return false;
    placement = {true, m, n, complexity != 0, pr, pi, clear};
    return true;
}

extern "C" void krClearArrayPlacement(void) { placement.set = false; }

bool krPlacementMatches(size_t m, size_t n, int complexity)
{
    return placement.set && krScopeIsOpen() && placement.m == m && placement.n == n &&
           placement.complex == (complexity != 0);
}

krArray* krCreatePlacedArray()
{
    const Placement used = placement;
    placement.set = false;
    auto* array = static_cast<krArray*>(std::calloc(1, sizeof(krArray)));
    if (!array) {
        krFailAllocation();
        return nullptr;
    }
    // A new array is all zeros, whatever memory its planes are in, unless the program knows
    // better.
    if (used.clear) {
        std::memset(used.pr, 0, used.m * used.n * sizeof(double));
        if (used.pi)
            std::memset(used.pi, 0, used.m * used.n * sizeof(double));
    }
    array->m = used.m;
    array->n = used.n;
    array->pr = used.pr;
    array->pi = used.pi;
    array->borrowed = true;
    krRecordArrayMade(array);
    return array;
}
