// Every instruction-set path of the kernels, from the one list that the dispatcher takes them from
// (kernels/kernelPaths.h), with every form's inner kernels and the module's kernels as they run on
// that path, for the tests that run every path; a path the processor lacks is skipped where
// `usable` says so. asCalled() is the dispatcher itself, as the module and the C library call it.
#ifndef TARQUEN_TESTS_INSTRUCTIONSETPATHS_H
#define TARQUEN_TESTS_INSTRUCTIONSETPATHS_H

#include <type_traits>
#include <vector>

#include "kernels/filter.h"
#include "kernels/kernelPaths.h"
#include "host/krMemory.h"

struct InstructionSetPath {
    const char* name;
    bool (*usable)();
    KernelPath<DirectForm> direct;
    KernelPath<TransposedForm> transposed;
    KernelPath<ExactForm> exact;

    template <class Form>
    const KernelPath<Form>& kernels() const
    {
        if constexpr (std::is_same_v<Form, DirectForm>)
            return direct;
        else if constexpr (std::is_same_v<Form, ExactForm>)
            return exact;
        else
            return transposed;
    }

    // The module's kernels (kernels/cascade.h) on this path: a zero state from the host, the
    // direct form over column-major data.
    void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,
                     size_t columns, size_t rows, size_t sectionCount) const
    {
        auto* state = static_cast<double*>(krCalloc(stateCount, sizeof(double)));
        direct.filterReal(sections, sectionCount, x, y, rows, columns, 1, ptrdiff_t(rows), state);
        krFree(state);
    }
    void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                      const double* sections, size_t stateCount, size_t columns, size_t rows,
                      size_t sectionCount) const
    {
        auto* state = static_cast<double*>(krCalloc(2 * stateCount, sizeof(double)));
        direct.filterSplit(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, 1,
                           ptrdiff_t(rows), state);
        krFree(state);
    }
    void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                        const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                        size_t stateCount, size_t columns, size_t rows, size_t sectionCount) const
    {
        auto* state = static_cast<double*>(krCalloc(2 * stateCount, sizeof(double)));
        direct.filterComplex(sectionsRe, sectionsIm, sectionCount, xRe,
                             dataIsComplex ? xIm : nullptr, yRe, yIm, rows, columns, 1,
                             ptrdiff_t(rows), state);
        krFree(state);
    }
};

inline const std::vector<InstructionSetPath> instructionSetPaths = [] {
    std::vector<InstructionSetPath> paths;
    for (size_t i = 0; i < pathCount; ++i)
        paths.push_back({kernelPaths<DirectForm>[i].name, kernelPaths<DirectForm>[i].usable,
                         kernelPaths<DirectForm>[i], kernelPaths<TransposedForm>[i],
                         kernelPaths<ExactForm>[i]});
    return paths;
}();

// The dispatcher's choice, as the module and the C library take it: the inner kernels only.
inline InstructionSetPath asCalled()
{
    return {"as called", alwaysUsable,
            {"as called", alwaysUsable, filterReal<DirectForm>, filterSplit<DirectForm>,
             filterComplex<DirectForm>, nullptr, nullptr, nullptr, nullptr},
            {"as called", alwaysUsable, filterReal<TransposedForm>, filterSplit<TransposedForm>,
             filterComplex<TransposedForm>, nullptr, nullptr, nullptr, nullptr},
            {"as called", alwaysUsable, filterReal<ExactForm>, filterSplit<ExactForm>,
             filterComplex<ExactForm>, nullptr, nullptr, nullptr, nullptr}};
}

#endif
