// Whether two matrices of kelhost's readers are the same: shape, nature and every bit of both
// planes (NaNs equal whatever their payloads).
#ifndef TARQUEN_FUZZ_SAMEMATRIX_H
#define TARQUEN_FUZZ_SAMEMATRIX_H

#include "tests/sameBits.h"
#include "tools/kelhost/matrix.h"

inline bool sameMatrix(const Matrix& a, const Matrix& b)
{
    if (a.rows != b.rows || a.columns != b.columns || a.isComplex != b.isComplex ||
        a.re.size() != b.re.size() || a.im.size() != b.im.size())
        return false;
    for (size_t i = 0; i < a.re.size(); ++i)
        if (!sameBits(a.re[i], b.re[i]))
            return false;
    for (size_t i = 0; i < a.im.size(); ++i)
        if (!sameBits(a.im[i], b.im[i]))
            return false;
    return true;
}

#endif
