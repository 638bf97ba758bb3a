// Every instruction-set path of the one table of them (kernels/dispatch/kernelPaths.h), for the tests that
// run every path, and the dispatcher as the module and the C library call it (asCalled()); a path
// the processor lacks is skipped where `usable` says so.
#ifndef TARQUEN_TESTS_TESTPATHS_H
#define TARQUEN_TESTS_TESTPATHS_H

#include <vector>

#include "kernels/cascade.h"
#include "kernels/dispatch/filter.h"
#include "kernels/dispatch/kernelPaths.h"

struct TestPath {
    const char* name;
    size_t index; // into kernelPaths; pathCount for the dispatcher

    bool asCalled() const { return index == pathCount; }
    bool usable() const { return asCalled() || kernelPaths<DirectForm>[index].usable(); }

    // One form's kernels: the path's entry of the table, or the dispatcher's.
    template <class Form>
    KernelPath<Form> kernels() const
    {
        if (!asCalled())
            return kernelPaths<Form>[index];
        FilterComplexKernel* complex = nullptr;
        if constexpr (FormKinds<Form>::complex)
            complex = filterComplex<Form>;
        RowsKernels fromRows = {nullptr, nullptr, nullptr};
        if constexpr (FormKinds<Form>::readsRows) {
            fromRows.filterReal = filterRealRows<Form>;
            fromRows.filterSplit = filterSplitRows<Form>;
            if constexpr (FormKinds<Form>::complex)
                fromRows.filterComplex = filterComplexRows<Form>;
        }
        return {name, alwaysUsable, filterReal<Form>, filterSplit<Form>, complex, fromRows};
    }

    // The module's kernels (kernels/cascade.h) as called, or on this path the direct form from a
    // zero state over column-major data, with cascade.h's arguments.
    void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                     size_t columns, size_t rows, size_t sectionCount) const
    {
        if (asCalled())
            return ::cascadeReal(x, y, sections, stateCount, columns, rows, sectionCount);
        std::vector<double> state(stateCount, 0.0);
        kernels<DirectForm>().filterReal(sections, sectionCount, x, y, rows, columns, 1,
                                         ptrdiff_t(rows), state.data());
    }
    void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                      const double* sections, size_t stateCount, size_t columns, size_t rows,
                      size_t sectionCount) const
    {
        if (asCalled())
            return ::cascadeSplit(xRe, xIm, yRe, yIm, sections, stateCount, columns, rows,
                                  sectionCount);
        std::vector<double> state(2 * stateCount, 0.0);
        kernels<DirectForm>().filterSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows,
                                          columns, 1, ptrdiff_t(rows), state.data());
    }
    void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                        const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                        size_t stateCount, size_t columns, size_t rows, size_t sectionCount) const
    {
        if (asCalled())
            return ::cascadeComplex(xRe, xIm, yRe, yIm, sectionsRe, sectionsIm, dataIsComplex,
                                    stateCount, columns, rows, sectionCount);
        std::vector<double> state(2 * stateCount, 0.0);
        kernels<DirectForm>().filterComplex(sectionsRe, sectionsIm, sectionCount, xRe,
                                            dataIsComplex ? xIm : nullptr, yRe, yIm, rows,
                                            columns, 1, ptrdiff_t(rows), state.data());
    }
};

inline const std::vector<TestPath> instructionSetPaths = [] {
    std::vector<TestPath> paths;
    for (size_t i = 0; i < pathCount; ++i)
        paths.push_back({kernelPaths<DirectForm>[i].name, i});
    return paths;
}();

inline TestPath asCalled() { return {"as called", pathCount}; }

#endif
