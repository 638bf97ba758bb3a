// Arrays whose planes the program placed beforehand, so that a result made inside a module call
// can be written straight into memory the program already holds (a slice of a larger array,
// for instance) instead of being copied there afterwards.
#include "krPlacement.h"

#include <cstring>

#include "krScope.h"

namespace {
// None while pr is null; a complex one has a pi.
struct Placement {
    size_t m;
    size_t n;
    double* pr;
    double* pi;
    bool clear;
};

thread_local Placement placement = {};
} // namespace

extern "C" bool krPlaceNextArray(size_t m, size_t n, int complexity, double* pr, double* pi,
                                 bool clear)
{
    placement = {};
    size_t count = 0, bytes = 0;
    if (m == 0 || n == 0 || !pr || (complexity && !pi) || (!complexity && pi) ||
        __builtin_mul_overflow(m, n, &count) ||
        __builtin_mul_overflow(count, sizeof(double), &bytes))
        return false;
    placement = {m, n, pr, pi, clear};
    return true;
}

extern "C" void krClearArrayPlacement(void) { placement = {}; }

bool krPlacementMatches(size_t m, size_t n, int complexity)
{
    return placement.pr && krScopeIsOpen() && placement.m == m && placement.n == n &&
           (placement.pi != nullptr) == (complexity != 0);
}

krArray* krCreatePlacedArray()
{
    const Placement used = placement;
    placement = {};
    // Inside a call, where a placement is used, a record that cannot be had raises.
    krArray* array = krWrapDoubleMatrix(used.m, used.n, used.pr, used.pi);
    // A new array is all zeros, whatever memory its planes are in, unless the program knows
    // better.
    if (array && used.clear) {
        std::memset(used.pr, 0, used.m * used.n * sizeof(double));
        if (used.pi)
            std::memset(used.pi, 0, used.m * used.n * sizeof(double));
    }
    return array;
}
