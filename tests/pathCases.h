// One call for each of the module's kernel paths, with its arguments and the bits the reference
// loop gives for it, shared by the tests that call the module in unusual conditions.
#ifndef TARQUEN_TESTS_PATHCASES_H
#define TARQUEN_TESTS_PATHCASES_H

#include <random>
#include <string>
#include <vector>

#include "hostSupport.h"
#include "referenceCascade.h"
#include "testSupport.h"

struct PathCase {
    std::string name;
    bool sectionsComplex, dataComplex;
    size_t sectionCount, rows, columns;
    std::vector<double> sRe, sIm, xRe, xIm;
    std::vector<double> yRe, yIm; // expected; yIm empty when the result is real

    Array sections() const { return makeArray(5, sectionCount, sRe, sectionsComplex ? &sIm : nullptr); }
    Array data() const { return makeArray(rows, columns, xRe, dataComplex ? &xIm : nullptr); }

    // Whether the result of a call is this case's result, bit for bit.
    bool matches(const krArray* y) const
    {
        const size_t n = rows * columns;
        if (!y || krGetM(y) != rows || krGetN(y) != columns ||
            krIsComplex(y) != (sectionsComplex || dataComplex))
            return false;
        if (!sameBits(yRe.data(), krGetPr(y), n))
            return false;
        return yIm.empty() || sameBits(yIm.data(), krGetPi(y), n);
    }
};

inline PathCase makePathCase(const std::string& name, bool sectionsComplex, bool dataComplex,
                             size_t sectionCount, size_t rows, size_t columns, unsigned seed)
{
    std::mt19937_64 random(seed);
    PathCase c{name, sectionsComplex, dataComplex, sectionCount, rows, columns, {}, {}, {}, {},
               {}, {}};
    c.sRe = randomStableSections(random, sectionCount);
    c.sIm = sectionsComplex ? randomValues(random, 5 * sectionCount, 0.1)
                            : std::vector<double>(5 * sectionCount, 0.0);
    c.xRe = randomValues(random, rows * columns);
    c.xIm = dataComplex ? randomValues(random, rows * columns)
                        : std::vector<double>(rows * columns, 0.0);
    if (!sectionsComplex) {
        c.yRe = reference::cascadeReal(c.xRe, c.sRe, rows, columns);
        if (dataComplex)
            c.yIm = reference::cascadeReal(c.xIm, c.sRe, rows, columns);
    } else {
        reference::Planes y = reference::cascadeComplex({c.xRe, c.xIm}, {c.sRe, c.sIm}, rows, columns);
        c.yRe = std::move(y.re);
        c.yIm = std::move(y.im);
    }
    return c;
}

// Shapes (sections, columns) that between them take every arrangement of the kernels: one column
// with its sections in lanes (a lone section, one group, groups over blocks of rows), columns in
// lanes, two or four to a register, with and without leftover columns and with cascades run in
// groups or (short columns) in passes of a few sections, and many columns past the sections where
// columns stop going into lanes.
struct PathShape {
    size_t sectionCount, columns;
};

inline std::vector<PathShape> pathShapes()
{
    return {{1, 1}, {3, 1}, {8, 1}, {17, 1}, {1, 2}, {2, 3}, {1, 4}, {3, 5}, {4, 8},
            {2, 7}, {4, 9}, {5, 4}, {8, 8}, {16, 6}, {6, 8}, {2, 9}, {12, 5}, {17, 5}};
}

// Real sections on real data, on complex data, and complex sections on real data (which takes a
// one-element zero block for the missing imaginary plane) and on complex data.
inline std::vector<PathCase> pathCases(size_t sectionCount, size_t rows, size_t columns,
                                         unsigned seed)
{
    return {makePathCase("real", false, false, sectionCount, rows, columns, seed),
            makePathCase("split", false, true, sectionCount, rows, columns, seed + 1),
            makePathCase("complexRealData", true, false, sectionCount, rows, columns, seed + 2),
            makePathCase("complexComplexData", true, true, sectionCount, rows, columns, seed + 3)};
}

#endif
