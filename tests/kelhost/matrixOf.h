// A matrix of kelhost's readers and writers, made from its values in column order.
#ifndef TARQUEN_TESTS_KELHOST_MATRIXOF_H
#define TARQUEN_TESTS_KELHOST_MATRIXOF_H

#include <cstddef>
#include <utility>
#include <vector>

#include "textMatrix.h"

// A real matrix when im is empty, a complex one otherwise.
inline TextMatrix matrixOf(size_t rows, size_t columns, std::vector<double> re,
                           std::vector<double> im = {})
{
    TextMatrix matrix;
    matrix.rows = rows;
    matrix.columns = columns;
    matrix.isComplex = !im.empty();
    matrix.re = std::move(re);
    matrix.im = std::move(im);
    return matrix;
}

#endif
