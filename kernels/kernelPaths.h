// Every instruction-set path of the inner kernels (filter.h) and of the column-lane kernels they
// use for groups of columns, for each form of sectionForms.h, and the one list of the paths that
// the dispatcher (filter.cpp) and the tests take them from. sse2 runs on any x86-64 processor; avx
// only where avxUsable() says so. Both give the same bits: the same operations in the same order,
// wider registers only, and no multiply-add.
#ifndef TARQUEN_KERNELS_KERNELPATHS_H
#define TARQUEN_KERNELS_KERNELPATHS_H

#include <cstddef>

#include "sectionForms.h"

// body(Form) for every form the kernels are built for.
#define TARQUEN_FOR_EACH_FORM(body) body(DirectForm) body(TransposedForm)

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

#define TARQUEN_KERNEL_PATH_DECLARATIONS                                                          \
    template <class Form>                                                                         \
    TARQUEN_FILTER_REAL(filterReal);                                                              \
    template <class Form>                                                                         \
    TARQUEN_FILTER_SPLIT(filterSplit);                                                            \
    template <class Form>                                                                         \
    TARQUEN_FILTER_COMPLEX(filterComplex);                                                        \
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
    TARQUEN_LANE_CASCADE_COMPLEX(laneCascadeComplex);

namespace sse2 {
TARQUEN_KERNEL_PATH_DECLARATIONS
}
namespace avx {
TARQUEN_KERNEL_PATH_DECLARATIONS
}

#undef TARQUEN_KERNEL_PATH_DECLARATIONS

// The exact form has kernels of its own (filterExact.cpp), for real sections only; its lanes are
// inside them.
#define TARQUEN_EXACT_PATH_DECLARATIONS                                                           \
    template <>                                                                                   \
    TARQUEN_FILTER_REAL(filterReal<ExactForm>);                                                   \
    template <>                                                                                   \
    TARQUEN_FILTER_SPLIT(filterSplit<ExactForm>);
namespace sse2 {
TARQUEN_EXACT_PATH_DECLARATIONS
}
namespace avx {
TARQUEN_EXACT_PATH_DECLARATIONS
}
#undef TARQUEN_EXACT_PATH_DECLARATIONS

// Whether the processor has AVX and the operating system keeps its registers.
bool avxUsable();
inline bool alwaysUsable() { return true; }

// One path's kernels for one form.
template <class Form>
struct KernelPath {
    const char* name;
    bool (*usable)();
    decltype(&sse2::filterReal<Form>) filterReal;
    decltype(&sse2::filterSplit<Form>) filterSplit;
    decltype(&sse2::filterComplex<Form>) filterComplex;
    decltype(&sse2::laneColumnsReal<Form>) laneColumnsReal;
    decltype(&sse2::laneCascadeReal<Form>) laneCascadeReal;
    decltype(&sse2::laneCascadeSplit<Form>) laneCascadeSplit;
    decltype(&sse2::laneCascadeComplex<Form>) laneCascadeComplex;
};

#define TARQUEN_KERNEL_PATH(isa, usable)                                                          \
    KernelPath<Form>                                                                              \
    {                                                                                             \
        #isa, usable, isa::filterReal<Form>, isa::filterSplit<Form>, isa::filterComplex<Form>,    \
            isa::laneColumnsReal<Form>, isa::laneCascadeReal<Form>, isa::laneCascadeSplit<Form>,        \
            isa::laneCascadeComplex<Form>                                                         \
    }

// Every path, the baseline first: kernelPaths<Form>[baselinePath] runs on any processor of the
// architecture.
enum : size_t { baselinePath, avxPath, pathCount };
template <class Form>
inline constexpr KernelPath<Form> kernelPaths[pathCount] = {
    TARQUEN_KERNEL_PATH(sse2, alwaysUsable),
    TARQUEN_KERNEL_PATH(avx, avxUsable),
};

template <>
inline constexpr KernelPath<ExactForm> kernelPaths<ExactForm>[pathCount] = {
    {"sse2", alwaysUsable, sse2::filterReal<ExactForm>, sse2::filterSplit<ExactForm>, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {"avx", avxUsable, avx::filterReal<ExactForm>, avx::filterSplit<ExactForm>, nullptr, nullptr,
     nullptr, nullptr, nullptr},
};

#undef TARQUEN_KERNEL_PATH

#endif
