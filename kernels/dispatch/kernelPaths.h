// The one table of the machine's instruction-set paths, each with every form's inner kernels
// (filter.h), from which the dispatcher (filter.cpp) takes the kernel of a call and the tests take
// every path. Each machine has its own paths: on x86-64, sse2 runs on any processor and avx only
// where avxUsable() says so; on aarch64, neon; on any other machine, portable, in plain C++. All
// give the same bits: the same operations in the same order, wider or narrower registers only,
// and no multiply-add. The first path, `baseline`, runs on every processor of the machine; the
// others follow in the order the dispatcher prefers them, the last usable one best.
#ifndef TARQUEN_KERNELS_KERNELPATHS_H
#define TARQUEN_KERNELS_KERNELPATHS_H

#include <cstddef>

#include "../forms.h"

#define TARQUEN_FILTER_REAL(name)                                                                 \
    void name(const double* sections, size_t sectionCount, const double* x, double* y,           \
              size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,          \
              double* state)
#define TARQUEN_FILTER_SPLIT(name)                                                                \
    void name(const double* sections, size_t sectionCount, const double* xRe, const double* xIm, \
              double* yRe, double* yIm, size_t rows, size_t columns, ptrdiff_t rowStride,         \
              ptrdiff_t columnStride, double* state)
#define TARQUEN_FILTER_COMPLEX(name)                                                              \
    void name(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,          \
              const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,        \
              size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* state)
#define TARQUEN_LANE_CASCADE_REAL(name)                                                           \
    void name(const double* sections, size_t sectionCount, const double* x, double* y,           \
              size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,          \
              double* state)
#define TARQUEN_LANE_CASCADE_SPLIT(name)                                                          \
    void name(const double* sections, size_t sectionCount, const double* xRe, const double* xIm, \
              double* yRe, double* yIm, size_t rows, size_t columns, ptrdiff_t rowStride,         \
              ptrdiff_t columnStride, double* stateRe, double* stateIm)
#define TARQUEN_LANE_CASCADE_COMPLEX(name)                                                        \
    void name(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,          \
              const double* xRe, const double* xIm, double* yRe, double* yIm, size_t rows,        \
              size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* stateRe,       \
              double* stateIm)

// How many of the columns the lane kernels take (whole registers of them, or none).
#define TARQUEN_LANE_COLUMNS(name)                                                                \
    size_t name(size_t columns, size_t sectionCount, size_t rows, ptrdiff_t rowStride)

typedef TARQUEN_FILTER_REAL(FilterRealKernel);
typedef TARQUEN_FILTER_SPLIT(FilterSplitKernel);
typedef TARQUEN_FILTER_COMPLEX(FilterComplexKernel);

// A path's kernels for one form that read scipy's rows (b0, b1, b2, a0, a1, a2, a0 exactly 1)
// in place of the form's five coefficients a section; null where the form's kernels do not (or,
// for filterComplex, where it has no complex kernel).
struct RowsKernels {
    FilterRealKernel* filterReal;
    FilterSplitKernel* filterSplit;
    FilterComplexKernel* filterComplex;
};

// The explicit instantiations each path's files give for one form.
#define TARQUEN_FILTER_REAL_OF_FORM(Form) template TARQUEN_FILTER_REAL(filterReal<Form>);
#define TARQUEN_FILTER_SPLIT_OF_FORM(Form) template TARQUEN_FILTER_SPLIT(filterSplit<Form>);
#define TARQUEN_FILTER_COMPLEX_OF_FORM(Form) template TARQUEN_FILTER_COMPLEX(filterComplex<Form>);
#define TARQUEN_LANE_KERNELS_OF_FORM(Form)                                                        \
    template TARQUEN_LANE_CASCADE_REAL(laneCascadeReal<Form>);                                    \
    template TARQUEN_LANE_CASCADE_SPLIT(laneCascadeSplit<Form>);                                  \
    template TARQUEN_LANE_CASCADE_COMPLEX(laneCascadeComplex<Form>);                              \
    template TARQUEN_LANE_COLUMNS(laneColumnsReal<Form>);                                         \
    template TARQUEN_LANE_COLUMNS(laneColumnsSplit<Form>);                                        \
    template TARQUEN_LANE_COLUMNS(laneColumnsComplex<Form>);

// A form whose kernels are its own files (kernels `exact` in forms.h) gives them as explicit
// specialisations of the path's templates, each also as the kernel that reads scipy's rows.
#define TARQUEN_OWN_KERNELS_cascade(Form, kinds)
#define TARQUEN_OWN_KERNELS_exact(Form, kinds)                                                    \
    template <>                                                                                   \
    TARQUEN_FILTER_REAL(filterReal<Form>);                                                        \
    template <>                                                                                   \
    TARQUEN_FILTER_SPLIT(filterSplit<Form>);                                                      \
    template <>                                                                                   \
    TARQUEN_FILTER_REAL(filterRealRows<Form>);                                                    \
    template <>                                                                                   \
    TARQUEN_FILTER_SPLIT(filterSplitRows<Form>);                                                  \
    TARQUEN_OWN_COMPLEX_##kinds(Form)
#define TARQUEN_OWN_COMPLEX_withComplex(Form)                                                     \
    template <>                                                                                   \
    TARQUEN_FILTER_COMPLEX(filterComplex<Form>);                                                  \
    template <>                                                                                   \
    TARQUEN_FILTER_COMPLEX(filterComplexRows<Form>);
#define TARQUEN_OWN_COMPLEX_realOnly(Form)
#define TARQUEN_OWN_KERNELS_OF_FORM(Form, kernels, kinds)                                         \
    TARQUEN_OWN_KERNELS_##kernels(Form, kinds)

// What one path gives, in its own namespace: the inner kernels for every form, and the column-lane
// kernels they use for groups of columns (which only the benchmarks call directly).
#define TARQUEN_PATH_DECLARATIONS(isa, usable)                                                    \
    namespace isa {                                                                               \
    template <class Form>                                                                         \
    TARQUEN_FILTER_REAL(filterReal);                                                              \
    template <class Form>                                                                         \
    TARQUEN_FILTER_SPLIT(filterSplit);                                                            \
    template <class Form>                                                                         \
    TARQUEN_FILTER_COMPLEX(filterComplex);                                                        \
    /* The same from scipy's rows, six doubles a section: the forms whose kernels read them. */  \
    template <class Form>                                                                         \
    TARQUEN_FILTER_REAL(filterRealRows);                                                          \
    template <class Form>                                                                         \
    TARQUEN_FILTER_SPLIT(filterSplitRows);                                                        \
    template <class Form>                                                                         \
    TARQUEN_FILTER_COMPLEX(filterComplexRows);                                                    \
    template <class Form>                                                                         \
    TARQUEN_LANE_COLUMNS(laneColumnsReal);                                                        \
    template <class Form>                                                                         \
    TARQUEN_LANE_COLUMNS(laneColumnsSplit);                                                       \
    template <class Form>                                                                         \
    TARQUEN_LANE_COLUMNS(laneColumnsComplex);                                                     \
    template <class Form>                                                                         \
    TARQUEN_LANE_CASCADE_REAL(laneCascadeReal);                                                   \
    template <class Form>                                                                         \
    TARQUEN_LANE_CASCADE_SPLIT(laneCascadeSplit);                                                 \
    template <class Form>                                                                         \
    TARQUEN_LANE_CASCADE_COMPLEX(laneCascadeComplex);                                             \
    TARQUEN_FOR_EACH_FORM(TARQUEN_OWN_KERNELS_OF_FORM)                                            \
    /* The complex kernel, or none where the form has none yet. */                                \
    template <class Form>                                                                         \
    constexpr FilterComplexKernel* complexKernel()                                                \
    {                                                                                             \
        if constexpr (FormKinds<Form>::complex)                                                   \
            return &filterComplex<Form>;                                                          \
        else                                                                                      \
            return nullptr;                                                                       \
    }                                                                                             \
    /* The kernels that read scipy's rows, or none where the form's kernels do not. */            \
    template <class Form>                                                                         \
    constexpr RowsKernels rowsKernels()                                                           \
    {                                                                                             \
        if constexpr (FormKinds<Form>::readsRows && FormKinds<Form>::complex)                     \
            return {&filterRealRows<Form>, &filterSplitRows<Form>, &filterComplexRows<Form>};     \
        else if constexpr (FormKinds<Form>::readsRows)                                            \
            return {&filterRealRows<Form>, &filterSplitRows<Form>, nullptr};                      \
        else                                                                                      \
            return {nullptr, nullptr, nullptr};                                                   \
    }                                                                                             \
    }

inline bool alwaysUsable() { return true; }

// TARQUEN_FOR_EACH_PATH(body): body(isa, usable) for every path of the machine, baseline first.
#include "machinePaths.h"

TARQUEN_FOR_EACH_PATH(TARQUEN_PATH_DECLARATIONS)

#define TARQUEN_COUNT_PATH(isa, usable) +1
constexpr size_t pathCount = 0 TARQUEN_FOR_EACH_PATH(TARQUEN_COUNT_PATH);
constexpr size_t baselinePath = 0;
#undef TARQUEN_COUNT_PATH

// One path's kernels for one form: what the dispatcher calls.
template <class Form>
struct KernelPath {
    const char* name;
    bool (*usable)();
    FilterRealKernel* filterReal;
    FilterSplitKernel* filterSplit;
    FilterComplexKernel* filterComplex; // null where the form has no complex kernel
    RowsKernels fromRows;
};

#define TARQUEN_KERNEL_PATH(isa, usable)                                                          \
    KernelPath<Form>{#isa, usable, isa::filterReal<Form>, isa::filterSplit<Form>,                 \
                     isa::complexKernel<Form>(), isa::rowsKernels<Form>()},
template <class Form>
inline constexpr KernelPath<Form> kernelPaths[pathCount] = {
    TARQUEN_FOR_EACH_PATH(TARQUEN_KERNEL_PATH)};
#undef TARQUEN_KERNEL_PATH

#undef TARQUEN_PATH_DECLARATIONS
#undef TARQUEN_OWN_KERNELS_OF_FORM
#undef TARQUEN_OWN_KERNELS_cascade
#undef TARQUEN_OWN_KERNELS_exact
#undef TARQUEN_OWN_COMPLEX_withComplex
#undef TARQUEN_OWN_COMPLEX_realOnly

#endif
