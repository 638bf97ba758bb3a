/* libtarquen_filter: every column of a matrix through a cascade of biquad sections, from a state
 * the caller holds and leaves it holding: tarquenFilter* bit for bit the results of the module
 * (direct form II), tarquenSosfilt* bit for bit those of scipy.signal.sosfilt (transposed direct
 * form II, from scipy's rows of sections), and tarquenFilterExact* and tarquenSosfiltExact* the
 * transposed form in double-double arithmetic (the exact form, below).
 *
 * tarquenFilter* sections:
 * 5 doubles a section, section k at 5k .. 5k + 4 holding (c0, c1, c2, c3, c4); each
 * step of a section, with s1 and s2 its internal values one and two steps back, is
 *
 *     w = (c0*s1 + v) + c1*s2,   u = (c2*w + c3*s1) + c4*s2,   s2 <- s1,   s1 <- w
 *
 * so (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) is (-a1, -a2, b0, b1, b2). Complex
 * sections have a real and an imaginary plane of that layout.
 *
 * tarquenSosfilt* sections (sos): scipy's L rows of (b0, b1, b2, a0, a1, a2), row-major, section k
 * at 6k .. 6k + 5, a0 exactly 1 (complex sections: 1 + 0i); each step of a section, with z1 and
 * z2 its two delay values, is scipy's, every product rounded and the sums left to right:
 *
 *     y = b0*x + z1,   z1 <- (b1*x - a1*y) + z2,   z2 <- b2*x - a2*y
 *
 * Complex sections have a real (sosRe) and an imaginary (sosIm) plane of rows, and the products
 * are complex: Re = cr*sr - ci*si, Im = cr*si + ci*sr.
 *
 * Data: rows samples of columns channels. Element (r, c) of x is x[r*rowStride + c*columnStride],
 * in elements, and y is laid out the same: column-major data have the strides (1, rows),
 * row-major (interleaved) data (columns, 1). Strides may be negative (x then points at element
 * (0, 0), not at the lowest address). y may be x itself (each plane its own); otherwise a plane of
 * y shares no element with a plane of x, with the other plane of y or with the state (the calls
 * refuse the first two). Complex data come as two planes, which may interleave (xRe = p,
 * xIm = p + 1, strides in doubles).
 *
 * State (state, zi): 2*sectionCount doubles a column (4 in the exact form, below), column c's at
 * 2*sectionCount*c, section
 * k's pair at 2k and 2k + 1 of it: (s1, s2) for tarquenFilter*, (z1, z2) for tarquenSosfilt*, the
 * values scipy's zi[k] holds. The split and complex calls take two such halves, of
 * 2*sectionCount*columns doubles each: the real plane's state then the imaginary plane's
 * (split), or the real parts of the delay values then their imaginary parts (complex). The call
 * reads the state as the one before the first row (scipy's zi) and leaves the one after the last
 * (scipy's zf): a signal filtered in pieces of any sizes, with the state carried, gives the same
 * bits as one call. All zeros is the module's state at the start of each call, and scipy's
 * without zi.
 *
 * Every entry point returns 0 or one of the codes below, and on a code it has written nothing.
 * rows == 0 or columns == 0 is a call with nothing to do: it returns 0 and leaves the state as it
 * was, and needs no data or state pointer. The library allocates nothing, keeps nothing between
 * calls and may be called from any number of threads on separate data and state. */
#ifndef TARQUEN_FILTER_H
#define TARQUEN_FILTER_H

#include <stddef.h>

#if defined(__GNUC__)
#define TARQUEN_FILTER_API __attribute__((visibility("default")))
#else
#define TARQUEN_FILTER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A pointer the call needs is null: sections (and sectionsRe, sectionsIm) always; data, result
 * and state when rows and columns are both nonzero. */
#define TARQUEN_ERROR_NULL_POINTER 1
/* sectionCount is 0. */
#define TARQUEN_ERROR_NO_SECTIONS 2
/* The sections, the state, or the farthest element the sizes and strides reach,
 * |rowStride|*(rows - 1) + |columnStride|*(columns - 1), lie further off than an address can. */
#define TARQUEN_ERROR_TOO_LARGE 3
/* The strides put two elements of y in one place (a zero stride, say), or the planes yRe and yIm
 * share an element. */
#define TARQUEN_ERROR_OVERLAPPING_RESULT 4
/* A plane of y shares an element with a plane of x without being that plane itself (y = x + 1, a
 * row-major y a row on from x, yIm over xRe). */
#define TARQUEN_ERROR_OVERLAPPING_DATA 5
/* tarquenSosfilt*: a section's a0 is not exactly 1 (complex: its imaginary part not 0). */
#define TARQUEN_ERROR_LEADING_COEFFICIENT 6

/* Real sections on real data. */
TARQUEN_FILTER_API int tarquenFilterReal(const double* sections, size_t sectionCount,
                                         const double* x, double* y, size_t rows, size_t columns,
                                         ptrdiff_t rowStride, ptrdiff_t columnStride,
                                         double* state);

/* Real sections on complex data, the two planes filtered apart. */
TARQUEN_FILTER_API int tarquenFilterSplit(const double* sections, size_t sectionCount,
                                          const double* xRe, const double* xIm, double* yRe,
                                          double* yIm, size_t rows, size_t columns,
                                          ptrdiff_t rowStride, ptrdiff_t columnStride,
                                          double* state);

/* Complex sections on complex data, or on real data when xIm is NULL (every imaginary part +0). */
TARQUEN_FILTER_API int tarquenFilterComplex(const double* sectionsRe, const double* sectionsIm,
                                            size_t sectionCount, const double* xRe,
                                            const double* xIm, double* yRe, double* yIm,
                                            size_t rows, size_t columns, ptrdiff_t rowStride,
                                            ptrdiff_t columnStride, double* state);

/* The exact form: scipy's transposed recurrence, y = b0*x + z1, z1 <- (b1*x - a1*y) + z2,
 * z2 <- b2*x - a2*y, carried in double-double arithmetic. z1, z2, the input and the output of
 * every section are each an unevaluated pair hi + lo of doubles; products are split exactly (no
 * fused multiply-add), sums go by error-free two-sums in one fixed order, and the result is the
 * last section's output rounded once, for a cascade of any length, whether given as sections or
 * as scipy's rows. Within half a unit in the last place of the largest result, on top of
 * that rounding, on the designs tried (stable ones of up to 20 sections), at up to about eight
 * times the transposed form's time. Where the transposed form's result is finite so is this one's,
 * up to the end of the range; where it is infinite or NaN this one is the same infinity or NaN.
 * Its state is 4*sectionCount doubles a column, column c's at 4*sectionCount*c, section k's at 4k
 * of it: (z1 hi, z1 lo, z2 hi, z2 lo), so z1 = state[4k] + state[4k + 1] and z2 = state[4k + 2] +
 * state[4k + 3]; a lower part the call leaves is finite (0 beside an infinite or NaN higher part).
 * All zeros is the zero state; (z1, 0, z2, 0) is scipy's zi (z1, z2), and a state rounds to
 * scipy's zi as (z1 hi + z1 lo, z2 hi + z2 lo). The split calls take two halves of
 * 4*sectionCount*columns doubles each, the real plane's first; the complex call two such halves,
 * the real parts of z1 and z2 first, then their imaginary parts.
 *
 * tarquenFilterExact*: the sections as tarquenFilter*'s (c0, c1, c2, c3, c4) = (-a1, -a2, b0, b1,
 * b2). tarquenSosfiltExact*: scipy's rows, as tarquenSosfilt*, with the same checks and codes. */

/* Real sections on real data in the exact form, from sections. */
TARQUEN_FILTER_API int tarquenFilterExactReal(const double* sections, size_t sectionCount,
                                              const double* x, double* y, size_t rows,
                                              size_t columns, ptrdiff_t rowStride,
                                              ptrdiff_t columnStride, double* state);

/* Real sections on complex data in the exact form, from sections, the two planes filtered
 * apart. */
TARQUEN_FILTER_API int tarquenFilterExactSplit(const double* sections, size_t sectionCount,
                                               const double* xRe, const double* xIm, double* yRe,
                                               double* yIm, size_t rows, size_t columns,
                                               ptrdiff_t rowStride, ptrdiff_t columnStride,
                                               double* state);

/* Real sections on real data in the exact form, from scipy's rows and zi. */
TARQUEN_FILTER_API int tarquenSosfiltExactReal(const double* sos, size_t sectionCount, const double* x, double* y,
    size_t rows, size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride, double* zi);

/* Real sections on complex data in the exact form, from scipy's rows, the two planes filtered
 * apart. */
TARQUEN_FILTER_API int tarquenSosfiltExactSplit(const double* sos, size_t sectionCount, const double* xRe,
    const double* xIm, double* yRe, double* yIm, size_t rows, size_t columns,
    ptrdiff_t rowStride, ptrdiff_t columnStride, double* zi);

/* Real sections on real data, scipy's arithmetic: y, zi = sosfilt(sos, x, zi=zi). */
TARQUEN_FILTER_API int tarquenSosfiltReal(const double* sos, size_t sectionCount, const double* x,
                                          double* y, size_t rows, size_t columns,
                                          ptrdiff_t rowStride, ptrdiff_t columnStride, double* zi);

/* Real sections on complex data, the two planes filtered apart, scipy's arithmetic. */
TARQUEN_FILTER_API int tarquenSosfiltSplit(const double* sos, size_t sectionCount,
                                           const double* xRe, const double* xIm, double* yRe,
                                           double* yIm, size_t rows, size_t columns,
                                           ptrdiff_t rowStride, ptrdiff_t columnStride,
                                           double* zi);

/* Complex sections on complex data, or on real data when xIm is NULL, scipy's arithmetic. */
TARQUEN_FILTER_API int tarquenSosfiltComplex(const double* sosRe, const double* sosIm,
                                             size_t sectionCount, const double* xRe,
                                             const double* xIm, double* yRe, double* yIm,
                                             size_t rows, size_t columns, ptrdiff_t rowStride,
                                             ptrdiff_t columnStride, double* zi);

/* Complex sections on complex data, or on real data when xIm is NULL, in the exact form, from
 * scipy's rows: each part of z1, z2, the input and the output a pair; a complex product's four
 * real products each error-free and its sums error-free, grouped as tarquenSosfiltComplex groups
 * them. */
TARQUEN_FILTER_API int tarquenSosfiltExactComplex(const double* sosRe, const double* sosIm,
                                                  size_t sectionCount, const double* xRe,
                                                  const double* xIm, double* yRe, double* yIm,
                                                  size_t rows, size_t columns,
                                                  ptrdiff_t rowStride, ptrdiff_t columnStride,
                                                  double* zi);

/* A sentence for a code the entry points return (0 and unknown codes too); static, never NULL. */
TARQUEN_FILTER_API const char* tarquenErrorText(int code);

/* The version of this header. tarquenFilterVersion() returns the library's as
 * TARQUEN_FILTER_VERSION gives the header's, MAJOR * 10000 + MINOR * 100 + PATCH; a library of
 * the same MAJOR (the 0 of its SONAME, libtarquen_filter.so.0) runs a program built with it. */
#define TARQUEN_FILTER_VERSION_MAJOR 0
#define TARQUEN_FILTER_VERSION_MINOR 2
#define TARQUEN_FILTER_VERSION_PATCH 0
#define TARQUEN_FILTER_VERSION                                                                   \
    (TARQUEN_FILTER_VERSION_MAJOR * 10000 + TARQUEN_FILTER_VERSION_MINOR * 100 +                  \
     TARQUEN_FILTER_VERSION_PATCH)
TARQUEN_FILTER_API int tarquenFilterVersion(void);

#ifdef __cplusplus
}
#endif

#endif
