// Host arrays over planes that the caller already holds, so that a host can pass its own data
// to a module without copying it.
#include <cstdlib>

#include "krOutOfMemory.h"
#include "krRecords.h"

namespace {
// Stands in for the planes of an empty array, which may come without any memory; nothing reads
// or writes it.
double emptyPlane[1];
} // namespace

extern "C" krArray* krWrapDoubleMatrix(size_t m, size_t n, const double* pr, const double* pi)
{
    const bool empty = m == 0 || n == 0;
    if (!empty && !pr)
        return nullptr;
    auto* array = static_cast<krArray*>(std::calloc(1, sizeof(krArray)));
    if (!array) {
        krFailAllocation();
        return nullptr;
    }
    array->m = m;
    array->n = n;
    // The record's planes are writable in type only: an array made here is an argument, which
    // a module reads and never writes.
    array->pr = empty ? emptyPlane : const_cast<double*>(pr);
    array->pi = empty && pi ? emptyPlane : const_cast<double*>(pi);
    array->borrowed = true;
    krRecordArrayMade(array);
    return array;
}
