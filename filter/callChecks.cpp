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
    // A stride of 1, as interleaved and planar data have, makes the divisor 1 with no division,
    // which would cost a call of a few rows a good part of its time.
    const size_t g = a == 1 || b == 1 ? 1 : greatestCommonDivisor(a, b);
    return g == 1 ? b < c.rows && a < c.columns : b / g < c.rows && a / g < c.columns;
}

// The lowest and highest offsets, in elements, that the sizes and strides reach from (0, 0);
// rows, columns ≥ 1 and farthestFits.
void offsetRange(const CallShape& c, ptrdiff_t& low, ptrdiff_t& high)
{
    const ptrdiff_t alongRows = c.rowStride * ptrdiff_t(c.rows - 1);
    const ptrdiff_t alongColumns = c.columnStride * ptrdiff_t(c.columns - 1);
    low = (alongRows < 0 ? alongRows : 0) + (alongColumns < 0 ? alongColumns : 0);
    high = (alongRows > 0 ? alongRows : 0) + (alongColumns > 0 ? alongColumns : 0);
}

// Whether planes a and b, both laid out by the call's sizes and strides, share an element (or,
// lying apart by a part of an element, any byte). a == b shares every element.
bool planesShare(const CallShape& c, const double* a, const double* b)
{
    ptrdiff_t low, high;
    offsetRange(c, low, high);
    const auto ua = reinterpret_cast<uintptr_t>(a), ub = reinterpret_cast<uintptr_t>(b);
    const uintptr_t apart = ua < ub ? ub - ua : ua - ub;
    const uintptr_t span = (uintptr_t(high) - uintptr_t(low) + 1) * sizeof(double);
    if (apart >= span)
        return false;
    if (apart % sizeof(double))
        return true;
    // Element (r, c) of one plane is element (r', c') of the other where
    // (r − r')·rowStride + (c − c')·columnStride = d: try each difference of the shorter side.
    const ptrdiff_t d = ptrdiff_t(apart / sizeof(double)) * (ua < ub ? 1 : -1);
    const bool byColumns = c.columns <= c.rows;
    const ptrdiff_t tried = ptrdiff_t(byColumns ? c.columns : c.rows);
    const ptrdiff_t triedStride = byColumns ? c.columnStride : c.rowStride;
    const ptrdiff_t otherStride = byColumns ? c.rowStride : c.columnStride;
    const ptrdiff_t otherCount = ptrdiff_t(byColumns ? c.rows : c.columns);
    for (ptrdiff_t t = 1 - tried; t < tried; ++t) {
        const ptrdiff_t rest = d - t * triedStride;
        if (otherStride == 0 ? rest == 0
                             : rest % otherStride == 0 && rest / otherStride > -otherCount &&
                                   rest / otherStride < otherCount)
            return true;
    }
    return false;
}

// Whether the result's planes share an element with one another, or with a plane of the data other
// than the one they take the place of (y == x is filtering in place).
bool resultOverlaps(const CallShape& c, int& code)
{
    if (c.y[1] && planesShare(c, c.y[0], c.y[1])) {
        code = TARQUEN_ERROR_OVERLAPPING_RESULT;
        return true;
    }
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 2; ++j)
            if (c.y[i] && c.x[j] && !(i == j && c.y[i] == c.x[j]) &&
                planesShare(c, c.y[i], c.x[j])) {
                code = TARQUEN_ERROR_OVERLAPPING_DATA;
                return true;
            }
    return false;
}

} // namespace

int checkCall(const CallShape& call)
{
    if (call.sectionCount == 0)
        return TARQUEN_ERROR_NO_SECTIONS;
    if (!call.sectionsGiven)
        return TARQUEN_ERROR_NULL_POINTER;
    if (!fits(call.sectionDoubles, call.sectionCount))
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
    int code = 0;
    resultOverlaps(call, code);
    return code;
}
