// Matrices of kelhost's readers and writers, made from their values in column order or at random.
#ifndef TARQUEN_TESTS_KELHOST_MATRIXOF_H
#define TARQUEN_TESTS_KELHOST_MATRIXOF_H

#include <cstddef>
#include <utility>
#include <vector>

#include "randomCascades.h"
#include "matrix.h"

// A real matrix when im is empty, a complex one otherwise.
inline Matrix matrixOf(size_t rows, size_t columns, std::vector<double> re,
                           std::vector<double> im = {})
{
    Matrix matrix;
    matrix.rows = rows;
    matrix.columns = columns;
    matrix.isComplex = !im.empty();
    matrix.re = std::move(re);
    matrix.im = std::move(im);
    return matrix;
}

struct CascadeMatrices {
    Matrix sections, data;
};

// count random stable sections (5 by count) and rows by columns of random data, each complex as
// asked.
inline CascadeMatrices randomCascadeMatrices(std::mt19937_64& random, size_t count, size_t rows,
                                             size_t columns, bool sectionsComplex,
                                             bool dataComplex)
{
    std::vector<double> sRe = randomStableSections(random, count);
    std::vector<double> sIm = sectionsComplex ? randomValues(random, 5 * count, 0.1)
                                              : std::vector<double>{};
    std::vector<double> xRe = randomValues(random, rows * columns);
    std::vector<double> xIm = dataComplex ? randomValues(random, rows * columns)
                                          : std::vector<double>{};
    return {matrixOf(5, count, std::move(sRe), std::move(sIm)),
            matrixOf(rows, columns, std::move(xRe), std::move(xIm))};
}

#endif
