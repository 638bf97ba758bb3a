/* The compiled face of the tarquen package: the C library's filters called on numpy arrays
 * without ctypes, and the common small calls of sosfilt and sosfiltfilt taken whole. The
 * library is the one ctypes loads: its functions come in as addresses, so this module links
 * nothing but Python and numpy. */
#ifndef TARQUEN_NATIVE_H
#define TARQUEN_NATIVE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL tarquenNativeArrayApi
#ifndef TARQUEN_NATIVE_MAIN
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

#include <stddef.h>

typedef int (*RealFilter)(const double *sos, size_t count, const double *x, double *y,
                          size_t rows, size_t columns, ptrdiff_t rowStride,
                          ptrdiff_t columnStride, double *state);

/* A form's filter of real sections on real data, its sections bound: what a fast call needs.
 * steady, where the form has one, holds count-by-width values whose products with a channel's
 * first value are its steady state; NULL where the form's steady state is not such a product. */
typedef struct {
    RealFilter filter;
    const double *coefficients;
    size_t count;
    size_t width;
    const double *steady;
    Py_ssize_t edge; /* the samples sosfiltfilt adds at each end by default */
    PyObject *owner; /* the prepared sections, which hold the values; a reference the caller
                      * lets go once the call is done */
} RealCall;

/* The RealCall of sos (a float64 sos array) in form, from the package's own caches: 0 where
 * the package has not prepared them yet (its own path then does, checking everything), or
 * where the form has no such filter. steady asks for the steady products too. On 1, the
 * caller holds a reference to call->owner. */
int nativeRealCall(PyObject *sos, PyObject *form, int steady, RealCall *call);

/* Lines of a float64 array of one or two dimensions filtered along axis: channels, rows and
 * the strides in doubles, 0 where the array is not laid out as a fast call takes it (aligned,
 * native byte order, C or Fortran order). */
typedef struct {
    size_t rows, columns;
    ptrdiff_t rowStride, columnStride;
} Lines;

int nativeLines(PyArrayObject *x, Py_ssize_t axis, Lines *lines);

/* A new, uninitialised result laid out as x (C or Fortran order). */
PyArrayObject *nativeResult(PyArrayObject *x);

/* The library's call, the GIL let go; raises the package's error for a refusal. */
int nativeFilter(const RealCall *call, const double *x, double *y, const Lines *lines,
                 double *state);

/* Whether value is an exact numpy float64 array in native byte order, aligned. */
int nativeDoubles(PyObject *value);

/* The axis argument as an index of ndim dimensions, or -1 for what the checks must see. */
Py_ssize_t nativeAxis(PyObject *axis, int ndim);

/* Small calls only: above this many samples times sections, the package's own path. */
extern Py_ssize_t nativeWorkLimit;

PyObject *nativeFiltfilt(PyObject *self, PyObject *const *args, Py_ssize_t count);

#endif
