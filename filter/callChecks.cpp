#include "callChecks.h"

#include <cstdint>

#include "tarquen/filter.h"

namespace {

// The most elements an offset may reach: their bytes too must fit ptrdiff_t.
constexpr size_t maxElements = PTRDIFF_MAX / sizeof(double);

size_t magnitude(ptrdiff_t stride)
{
    return stride < 0 ? size_t(0) - size_t(stride) : size_t(stride);
}

bool fits(size_t a, size_t b)
{
    size_t product;
    return !__builtin_mul_overflow(a, b, &product) && product <= maxElements;
}

// |rowStride|·(rows − 1) + |columnStride|·(columns − 1) within maxElements; rows, columns ≥ 1.
bool farthestFits(const CallShape& c)
{
    size_t alongRows, alongColumns, farthest;
    return !__builtin_mul_overflow(magnitude(c.rowStride), c.rows - 1, &alongRows) &&
           !__builtin_mul_overflow(magnitude(c.columnStride), c.columns - 1, &alongColumns) &&
           !__builtin_add_overflow(alongRows, alongColumns, &farthest) && farthest <= maxElements;
}

size_t greatestCommonDivisor(size_t a, size_t b)
{
    while (b) {
        const size_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Whether two elements (r, c) ≠ (r', c') share an offset: (r − r')·a = (c' − c)·b has a solution
// with |r − r'| < rows and |c − c'| < columns. With a and b nonzero, the smallest is
// |r − r'| = |b|/g, |c − c'| = |a|/g, g their greatest common divisor.
bool elementsCoincide(const CallShape& c)
{
    const size_t a = magnitude(c.rowStride), b = magnitude(c.columnStride);
    if (a == 0 || b == 0)
        return (a == 0 && c.rows > 1) || (b == 0 && c.columns > 1);
    const size_t g = greatestCommonDivisor(a, b);
    return b / g < c.rows && a / g < c.columns;
}

} // namespace

int checkCall(const CallShape& call)
{
    if (call.sectionCount == 0)
        return TARQUEN_ERROR_NO_SECTIONS;
    if (!call.sectionsGiven)
        return TARQUEN_ERROR_NULL_POINTER;
    if (!fits(5, call.sectionCount))
        return TARQUEN_ERROR_TOO_LARGE;
    if (call.rows == 0 || call.columns == 0)
        return 0;
    if (!call.arraysGiven)
        return TARQUEN_ERROR_NULL_POINTER;
    if (!fits(2 * call.statePlanes, call.sectionCount) ||
        !fits(2 * call.statePlanes * call.sectionCount, call.columns) || !farthestFits(call))
        return TARQUEN_ERROR_TOO_LARGE;
    if (!call.resultPlanesApart || elementsCoincide(call))
        return TARQUEN_ERROR_OVERLAPPING_RESULT;
    return 0;
}
