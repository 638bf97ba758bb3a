// Every instruction-set path of the inner kernels (filter.h) and of the column-lane kernels they
// use for groups of columns, for each form of sectionForms.h, and the one list of the paths that
// the dispatcher (filter.cpp) and the tests take them from. Each machine has its own paths: on
// x86-64, sse2 runs on any processor and avx only where avxUsable() says so; on aarch64, neon; on
// any other machine, portable, in plain C++. All give the same bits: the same operations in the
// same order, wider or narrower registers only, and no multiply-add. `baseline` names the path
// that runs on every processor of the machine.
#ifndef TARQUEN_KERNELS_KERNELPATHS_H
#define TARQUEN_KERNELS_KERNELPATHS_H

#include <cstddef>

#include "sectionForms.h"

// body(Form) for every form the kernels are built for. The build reads this line too: each path's
// files are compiled once for each of these forms, with TARQUEN_FORM naming it.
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

// The exact form has kernels of its own (filterExact.cpp, filterExactComplex.cpp); its lanes are
// inside them.
#define TARQUEN_EXACT_PATH_DECLARATIONS                                                           \
    template <>                                                                                   \
    TARQUEN_FILTER_REAL(filterReal<ExactForm>);                                                   \
    template <>                                                                                   \
    TARQUEN_FILTER_SPLIT(filterSplit<ExactForm>);                                                 \
    template <>                                                                                   \
    TARQUEN_FILTER_COMPLEX(filterComplex<ExactForm>);

#if defined(__x86_64__)
namespace sse2 {
TARQUEN_KERNEL_PATH_DECLARATIONS
TARQUEN_EXACT_PATH_DECLARATIONS
}
namespace avx {
TARQUEN_KERNEL_PATH_DECLARATIONS
TARQUEN_EXACT_PATH_DECLARATIONS
}
namespace baseline = sse2;

// Whether the processor has AVX and the operating system keeps its registers.
bool avxUsable();
#elif defined(__aarch64__)
namespace neon {
TARQUEN_KERNEL_PATH_DECLARATIONS
TARQUEN_EXACT_PATH_DECLARATIONS
}
namespace baseline = neon;
#else
namespace portable {
TARQUEN_KERNEL_PATH_DECLARATIONS
TARQUEN_EXACT_PATH_DECLARATIONS
}
namespace baseline = portable;
#endif

#undef TARQUEN_KERNEL_PATH_DECLARATIONS
#undef TARQUEN_EXACT_PATH_DECLARATIONS

inline bool alwaysUsable() { return true; }

// One path's kernels for one form.
template <class Form>
struct KernelPath {
    const char* name;
    bool (*usable)();
    decltype(&baseline::filterReal<Form>) filterReal;
    decltype(&baseline::filterSplit<Form>) filterSplit;
    decltype(&baseline::filterComplex<Form>) filterComplex;
    decltype(&baseline::laneColumnsReal<Form>) laneColumnsReal;
    decltype(&baseline::laneCascadeReal<Form>) laneCascadeReal;
    decltype(&baseline::laneCascadeSplit<Form>) laneCascadeSplit;
    decltype(&baseline::laneCascadeComplex<Form>) laneCascadeComplex;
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
#if defined(__x86_64__)
enum : size_t { baselinePath, avxPath, pathCount };
template <class Form>
inline constexpr KernelPath<Form> kernelPaths[pathCount] = {
    TARQUEN_KERNEL_PATH(sse2, alwaysUsable),
    TARQUEN_KERNEL_PATH(avx, avxUsable),
};
#else
enum : size_t { baselinePath, pathCount };
template <class Form>
inline constexpr KernelPath<Form> kernelPaths[pathCount] = {
#if defined(__aarch64__)
    TARQUEN_KERNEL_PATH(neon, alwaysUsable),
#else
    TARQUEN_KERNEL_PATH(portable, alwaysUsable),
#endif
};
#endif

#define TARQUEN_EXACT_PATH(isa, usable)                                                           \
    KernelPath<ExactForm>                                                                         \
    {                                                                                             \
        #isa, usable, isa::filterReal<ExactForm>, isa::filterSplit<ExactForm>,                     \
            isa::filterComplex<ExactForm>, nullptr, nullptr, nullptr, nullptr                                                            \
    }
template <>
inline constexpr KernelPath<ExactForm> kernelPaths<ExactForm>[pathCount] = {
#if defined(__x86_64__)
    TARQUEN_EXACT_PATH(sse2, alwaysUsable),
    TARQUEN_EXACT_PATH(avx, avxUsable),
#elif defined(__aarch64__)
    TARQUEN_EXACT_PATH(neon, alwaysUsable),
#else
    TARQUEN_EXACT_PATH(portable, alwaysUsable),
#endif
};
#undef TARQUEN_EXACT_PATH

#undef TARQUEN_KERNEL_PATH

#endif
