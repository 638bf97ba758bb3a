// Every instruction-set path of the three kernels, with the arguments of cascade.h, of the
// inner kernels they share with the C library, with the arguments of filter.h, and of the
// column-lane kernels that the inner kernels use for groups of columns. Each machine has its own
// paths: on x86-64, sse2 runs on any processor and avx only where avxUsable() says so; on aarch64,
// neon; on any other machine, portable, in plain C++. All give the same bits: the same operations
// in the same order, wider or narrower registers only, and no multiply-add. `baseline` names the
// path that runs on every processor of the machine.
#ifndef TARQUEN_KERNELS_KERNELPATHS_H
#define TARQUEN_KERNELS_KERNELPATHS_H

#include <cstddef>

#define TARQUEN_KERNEL_PATH_DECLARATIONS                                                          \
    void cascadeReal(const double* x, double* y, const double* sections, size_t stateCount,       \
                     size_t columns, size_t rows, size_t sectionCount);                           \
    void cascadeSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,             \
                      const double* sections, size_t stateCount, size_t columns, size_t rows,     \
                      size_t sectionCount);                                                       \
    void cascadeComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,           \
                        const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,   \
                        size_t stateCount, size_t columns, size_t rows, size_t sectionCount);  \
    void filterReal(const double* sections, size_t sectionCount, const double* x, double* y,     \
                    size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,     \
                    double* state);                                                               \
    void filterSplit(const double* sections, size_t sectionCount, const double* xRe,             \
                     const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,    \
                     ptrdiff_t rowStride, ptrdiff_t columnStride, double* state);                 \
    void filterComplex(const double* sectionsRe, const double* sectionsIm, size_t sectionCount,  \
                       const double* xRe, const double* xIm, double* yRe, double* yIm,            \
                       size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,  \
                       double* state);                                                            \
    size_t laneColumnsReal(size_t columns, size_t sectionCount);                                  \
    size_t laneColumnsSplit(size_t columns, size_t sectionCount);                                 \
    size_t laneColumnsComplex(size_t columns, size_t sectionCount);                               \
    void laneCascadeReal(const double* sections, size_t sectionCount, const double* x, double* y, \
                         size_t rows, size_t columns, ptrdiff_t rowStride,                        \
                         ptrdiff_t columnStride, double* state);                                  \
    void laneCascadeSplit(const double* sections, size_t sectionCount, const double* xRe,         \
                          const double* xIm, double* yRe, double* yIm, size_t rows,               \
                          size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,            \
                          double* stateRe, double* stateIm);                                      \
    void laneCascadeComplex(const double* sectionsRe, const double* sectionsIm,                   \
                            size_t sectionCount, const double* xRe, const double* xIm,            \
                            double* yRe, double* yIm, size_t rows, size_t columns,                \
                            ptrdiff_t rowStride, ptrdiff_t columnStride, double* stateRe,         \
                            double* stateIm);

#if defined(__x86_64__)
namespace sse2 {
TARQUEN_KERNEL_PATH_DECLARATIONS
}
namespace avx {
TARQUEN_KERNEL_PATH_DECLARATIONS
}
namespace baseline = sse2;

// Whether the processor has AVX and the operating system keeps its registers.
bool avxUsable();
#elif defined(__aarch64__)
namespace neon {
TARQUEN_KERNEL_PATH_DECLARATIONS
}
namespace baseline = neon;
#else
namespace portable {
TARQUEN_KERNEL_PATH_DECLARATIONS
}
namespace baseline = portable;
#endif

#undef TARQUEN_KERNEL_PATH_DECLARATIONS

#endif
