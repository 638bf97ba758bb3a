/* The module tarquen._native: configure, bound, run, filtered and sosfilt (sosfiltfilt is in
 * filtfilt.c). */
#define TARQUEN_NATIVE_MAIN
#include "native.h"

#include <string.h>

typedef int (*SplitFilter)(const double *sos, size_t count, const double *xRe,
                           const double *xIm, double *yRe, double *yIm, size_t rows,
                           size_t columns, ptrdiff_t rowStride, ptrdiff_t columnStride,
                           double *state);
typedef int (*ComplexFilter)(const double *sosRe, const double *sosIm, size_t count,
                             const double *xRe, const double *xIm, double *yRe, double *yIm,
                             size_t rows, size_t columns, ptrdiff_t rowStride,
                             ptrdiff_t columnStride, double *state);

enum { KIND_REAL, KIND_SPLIT, KIND_COMPLEX };

/* A library filter with its sections bound, as run takes it (held in a bytes object). */
typedef struct {
    int kind;
    void *filter;
    const double *re, *im;
    size_t count, width;
} Bound;

Py_ssize_t nativeWorkLimit = 0;
static PyObject *forms = NULL;      /* the package's forms by name */
static PyObject *sectionsOf = NULL; /* sos -> its prepared sections from the cache, or None */
static PyObject *realCallOf = NULL; /* (sections, form, steady) -> the RealCall's parts, or None */
static PyObject *refused = NULL;    /* code -> raises the package's error */

int nativeDoubles(PyObject *value)
{
    if (!PyArray_CheckExact(value))
        return 0;
    PyArrayObject *array = (PyArrayObject *)value;
    return PyArray_TYPE(array) == NPY_DOUBLE && PyArray_ISALIGNED(array)
        && PyArray_ISNOTSWAPPED(array);
}

Py_ssize_t nativeAxis(PyObject *axis, int ndim)
{
    if (!PyLong_CheckExact(axis))
        return -1;
    int overflow = 0;
    long value = PyLong_AsLongAndOverflow(axis, &overflow);
    if (overflow || value < -ndim || value >= ndim)
        return -1;
    return value < 0 ? value + ndim : value;
}

int nativeLines(PyArrayObject *x, Py_ssize_t axis, Lines *lines)
{
    int ndim = PyArray_NDIM(x);
    if (ndim < 1 || ndim > 2 || !(PyArray_IS_C_CONTIGUOUS(x) || PyArray_IS_F_CONTIGUOUS(x)))
        return 0;
    npy_intp *shape = PyArray_DIMS(x), *strides = PyArray_STRIDES(x);
    lines->rows = (size_t)shape[axis];
    lines->rowStride = lines->rows > 1 ? strides[axis] / 8 : 1;
    if (ndim == 1) {
        lines->columns = 1;
        lines->columnStride = 0;
    } else {
        lines->columns = (size_t)shape[1 - axis];
        lines->columnStride = lines->columns > 1 ? strides[1 - axis] / 8 : 0;
    }
    return 1;
}

PyArrayObject *nativeResult(PyArrayObject *x)
{
    int fortran = PyArray_NDIM(x) > 1 && !PyArray_IS_C_CONTIGUOUS(x);
    return (PyArrayObject *)PyArray_EMPTY(PyArray_NDIM(x), PyArray_DIMS(x), NPY_DOUBLE, fortran);
}

static int raiseRefusal(int code)
{
    PyObject *raised = PyObject_CallFunction(refused, "i", code);
    Py_XDECREF(raised);
    if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "tarquen: the filter refused its arguments: %d", code);
    return -1;
}

int nativeFilter(const RealCall *call, const double *x, double *y, const Lines *lines,
                 double *state)
{
    int code;
    Py_BEGIN_ALLOW_THREADS
    code = call->filter(call->coefficients, call->count, x, y, lines->rows, lines->columns,
                        lines->rowStride, lines->columnStride, state);
    Py_END_ALLOW_THREADS
    return code ? raiseRefusal(code) : 0;
}

/* The RealCalls made before, by the bytes of their sos: a look-up here is a comparison of a
 * few hundred bytes, where the package's own cache hashes a copy of them. Filled from the
 * package's caches, which hold only sections that passed the checks. */
enum { CACHED = 8, MOST_SECTIONS = 64, FORMS = 4 };
typedef struct {
    Py_ssize_t count;
    double sos[6 * MOST_SECTIONS];
    PyObject *sections;
    PyObject *forms[FORMS];
    RealCall calls[FORMS];
    int steady[FORMS];
} Cached;
static Cached cached[CACHED];
static int cachedNext = 0;

static Cached *cachedSections(PyObject *sos)
{
    PyArrayObject *array = (PyArrayObject *)sos;
    if (PyArray_NDIM(array) != 2 || PyArray_DIM(array, 1) != 6 || !PyArray_IS_C_CONTIGUOUS(array))
        return NULL;
    Py_ssize_t count = PyArray_DIM(array, 0);
    if (count < 1 || count > MOST_SECTIONS)
        return NULL;
    size_t bytes = (size_t)count * 6 * sizeof(double);
    for (int k = 0; k < CACHED; k++)
        if (cached[k].count == count && !memcmp(cached[k].sos, PyArray_DATA(array), bytes))
            return &cached[k];
    PyObject *sections = PyObject_CallOneArg(sectionsOf, sos);
    if (sections == NULL || sections == Py_None) {
        Py_XDECREF(sections);
        return NULL;
    }
    /* Filled whole before the old values are let go: letting go may run other threads. */
    Cached *entry = &cached[cachedNext];
    cachedNext = (cachedNext + 1) % CACHED;
    PyObject *old[1 + FORMS] = {entry->sections};
    for (int k = 0; k < FORMS; k++) {
        old[1 + k] = entry->forms[k];
        entry->forms[k] = NULL;
    }
    entry->count = count;
    memcpy(entry->sos, PyArray_DATA(array), bytes);
    entry->sections = sections;
    for (int k = 0; k < 1 + FORMS; k++)
        Py_XDECREF(old[k]);
    return entry;
}

static int parsedRealCall(PyObject *parts, RealCall *call, int *steady)
{
    unsigned long long filter, coefficients, steadyAt;
    Py_ssize_t count, width, edge;
    if (!PyArg_ParseTuple(parts, "KKnnKn", &filter, &coefficients, &count, &width, &steadyAt,
                          &edge))
        return 0;
    call->filter = (RealFilter)(uintptr_t)filter;
    call->coefficients = (const double *)(uintptr_t)coefficients;
    call->count = (size_t)count;
    call->width = (size_t)width;
    call->steady = (const double *)(uintptr_t)steadyAt;
    call->edge = edge;
    *steady = steadyAt != 0;
    return 1;
}

int nativeRealCall(PyObject *sos, PyObject *form, int steady, RealCall *call)
{
    if (forms == NULL || !PyUnicode_CheckExact(form))
        return 0;
    PyObject *found = PyDict_GetItemWithError(forms, form);
    if (found == NULL)
        return 0;
    Cached *entry = cachedSections(sos);
    if (entry == NULL) {
        PyErr_Clear();
        return 0;
    }
    for (int k = 0; k < FORMS; k++)
        if (entry->forms[k] == found) {
            if (steady && !entry->steady[k])
                return 0;
            *call = entry->calls[k];
            call->owner = entry->sections;
            Py_INCREF(call->owner);
            return 1;
        }
    /* Asking the package runs Python, during which another thread may refill the entry: the
     * answer is kept only where the entry still holds these sections. */
    PyObject *sections = entry->sections;
    Py_INCREF(sections);
    PyObject *parts = PyObject_CallFunctionObjArgs(realCallOf, sections, found, NULL);
    RealCall made;
    int madeSteady = 0, ok = parts != NULL && parts != Py_None
                                && parsedRealCall(parts, &made, &madeSteady);
    Py_XDECREF(parts);
    PyErr_Clear();
    if (ok && entry->sections == sections) {
        for (int k = 0; k < FORMS; k++)
            if (entry->forms[k] == NULL) {
                Py_INCREF(found);
                entry->forms[k] = found;
                entry->calls[k] = made;
                entry->steady[k] = madeSteady;
                break;
            }
    }
    if (!ok || entry->sections != sections || (steady && !madeSteady)) {
        Py_DECREF(sections);
        return 0;
    }
    *call = made;
    call->owner = sections;
    return 1;
}

/* Whether out can take the result of x where it lies: float64 of x's shape, writeable and
 * laid out as x, and x itself or apart from it. Anything else goes to the package's checks. */
static int outFits(PyObject *value, PyArrayObject *x)
{
    if (!nativeDoubles(value))
        return 0;
    PyArrayObject *out = (PyArrayObject *)value;
    int ndim = PyArray_NDIM(x);
    if (PyArray_NDIM(out) != ndim || !PyArray_ISWRITEABLE(out))
        return 0;
    for (int k = 0; k < ndim; k++)
        if (PyArray_DIM(out, k) != PyArray_DIM(x, k)
            || (PyArray_DIM(x, k) > 1 && PyArray_STRIDE(out, k) != PyArray_STRIDE(x, k)))
            return 0;
    char *from = PyArray_BYTES(x), *to = PyArray_BYTES(out);
    size_t bytes = (size_t)PyArray_NBYTES(x);
    return from == to || to + bytes <= from || from + bytes <= to;
}

/* The call of a RealCall on x from given, its state block (left holding the final state), or
 * from zero state where given is NULL, into out or (out None) a new result. */
static PyObject *filteredCall(const RealCall *call, PyArrayObject *x, PyObject *out,
                              const Lines *lines, double *given)
{
    PyArrayObject *y;
    if (out == Py_None) {
        y = nativeResult(x);
        if (y == NULL)
            return NULL;
    } else {
        y = (PyArrayObject *)out;
        Py_INCREF(out);
    }
    double small[512], *state = given;
    size_t values = lines->columns * call->count * call->width;
    if (state == NULL && values > sizeof small / sizeof *small) {
        state = PyMem_Calloc(values, sizeof(double));
        if (state == NULL) {
            Py_DECREF(y);
            return PyErr_NoMemory();
        }
    } else if (state == NULL) {
        state = small;
        memset(small, 0, values * sizeof(double));
    }
    int failed = nativeFilter(call, PyArray_DATA(x), PyArray_DATA(y), lines, state);
    if (state != small && state != given)
        PyMem_Free(state);
    if (failed) {
        Py_DECREF(y);
        return NULL;
    }
    return (PyObject *)y;
}

/* sosfilt(sos, x, axis, form, out) with zero state on the calling thread: the result, or None
 * where the call is not a small float64 one laid out as the library reads it, which the
 * package's own path then takes, checks and all. */
static PyObject *sosfilt(PyObject *self, PyObject *const *args, Py_ssize_t count)
{
    if (count != 5)
        return PyErr_Format(PyExc_TypeError, "sosfilt takes 5 arguments");
    PyObject *sos = args[0], *data = args[1], *out = args[4];
    RealCall call;
    Lines lines;
    if (!nativeDoubles(data) || !nativeDoubles(sos))
        Py_RETURN_NONE;
    PyArrayObject *x = (PyArrayObject *)data;
    Py_ssize_t axis = nativeAxis(args[2], PyArray_NDIM(x));
    if (axis < 0 || !nativeLines(x, axis, &lines) || !lines.rows || !lines.columns
        || !nativeRealCall(sos, args[3], 0, &call)
        || (Py_ssize_t)(lines.rows * lines.columns * call.count) > nativeWorkLimit
        || (out != Py_None && !outFits(out, x)))
        Py_RETURN_NONE;
    PyObject *result = filteredCall(&call, x, out, &lines, NULL);
    Py_DECREF(call.owner);
    return result;
}

/* bound(kind, filter, re, im, count, width): a library filter with its sections bound, for run
 * and filtered. */
static PyObject *bound(PyObject *self, PyObject *args)
{
    Bound bound;
    unsigned long long filter, re, im;
    Py_ssize_t count, width;
    if (!PyArg_ParseTuple(args, "iKKKnn", &bound.kind, &filter, &re, &im, &count, &width))
        return NULL;
    bound.width = (size_t)width;
    bound.filter = (void *)(uintptr_t)filter;
    bound.re = (const double *)(uintptr_t)re;
    bound.im = (const double *)(uintptr_t)im;
    bound.count = (size_t)count;
    return PyBytes_FromStringAndSize((const char *)&bound, sizeof bound);
}

/* run(bound, x, y, state): the library's filter of bound on x, (channels, rows) float64 or
 * complex128 in strides of whole doubles, into y laid out as x, from the state block, which
 * is left holding the final state. */
static PyObject *run(PyObject *self, PyObject *const *args, Py_ssize_t count)
{
    if (count != 4 || !PyBytes_CheckExact(args[0]) || PyBytes_GET_SIZE(args[0]) != sizeof(Bound)
        || !PyArray_Check(args[1]) || !PyArray_Check(args[2]) || !PyArray_Check(args[3]))
        return PyErr_Format(PyExc_TypeError, "run takes a bound filter and three arrays");
    const Bound *bound = (const Bound *)PyBytes_AS_STRING(args[0]);
    PyArrayObject *x = (PyArrayObject *)args[1], *y = (PyArrayObject *)args[2];
    char *xAt = PyArray_BYTES(x), *yAt = PyArray_BYTES(y);
    double *state = PyArray_DATA((PyArrayObject *)args[3]);
    size_t columns = (size_t)PyArray_DIM(x, 0), rows = (size_t)PyArray_DIM(x, 1);
    /* Along a size of one the stride is never used, and numpy may hold anything there. */
    ptrdiff_t rowStride = rows > 1 ? PyArray_STRIDE(x, 1) / 8 : 1;
    ptrdiff_t columnStride = columns > 1 ? PyArray_STRIDE(x, 0) / 8 : 0;
    const double *xIm = PyArray_ISCOMPLEX(x) ? (const double *)(xAt + 8) : NULL;
    int code;
    Py_BEGIN_ALLOW_THREADS
    if (bound->kind == KIND_REAL)
        code = ((RealFilter)bound->filter)(bound->re, bound->count, (const double *)xAt,
                                           (double *)yAt, rows, columns, rowStride,
                                           columnStride, state);
    else if (bound->kind == KIND_SPLIT)
        code = ((SplitFilter)bound->filter)(bound->re, bound->count, (const double *)xAt, xIm,
                                            (double *)yAt, (double *)(yAt + 8), rows, columns,
                                            rowStride, columnStride, state);
    else
        code = ((ComplexFilter)bound->filter)(bound->re, bound->im, bound->count,
                                              (const double *)xAt, xIm, (double *)yAt,
                                              (double *)(yAt + 8), rows, columns, rowStride,
                                              columnStride, state);
    Py_END_ALLOW_THREADS
    if (code && raiseRefusal(code))
        return NULL;
    Py_RETURN_NONE;
}

/* filtered(bound, x, axis, state, limit): a real bound filter on x along axis from state, the
 * state block of x's lines (left holding the final state), or from zero state for None: a new
 * result, or None where x is not float64 laid out as the library reads it, or is empty, or
 * holds more than limit samples times sections. */
static PyObject *filtered(PyObject *self, PyObject *const *args, Py_ssize_t count)
{
    if (count != 5 || !PyBytes_CheckExact(args[0]) || PyBytes_GET_SIZE(args[0]) != sizeof(Bound))
        return PyErr_Format(PyExc_TypeError, "filtered takes a bound filter, x, axis, state and limit");
    const Bound *bound = (const Bound *)PyBytes_AS_STRING(args[0]);
    PyObject *data = args[1], *given = args[3];
    Py_ssize_t limit = PyLong_AsSsize_t(args[4]);
    if (limit == -1 && PyErr_Occurred())
        return NULL;
    Lines lines;
    if (bound->kind != KIND_REAL || !nativeDoubles(data))
        Py_RETURN_NONE;
    PyArrayObject *x = (PyArrayObject *)data;
    Py_ssize_t axis = nativeAxis(args[2], PyArray_NDIM(x));
    if (axis < 0 || !nativeLines(x, axis, &lines) || !lines.rows || !lines.columns
        || (Py_ssize_t)(lines.rows * lines.columns * bound->count) > limit)
        Py_RETURN_NONE;
    double *state = NULL;
    if (given != Py_None) {
        PyArrayObject *block = (PyArrayObject *)given;
        if (!nativeDoubles(given) || !PyArray_IS_C_CONTIGUOUS(block) || !PyArray_ISWRITEABLE(block)
            || (size_t)PyArray_SIZE(block) != lines.columns * bound->count * bound->width)
            Py_RETURN_NONE;
        state = PyArray_DATA(block);
    }
    RealCall call = {(RealFilter)bound->filter, bound->re, bound->count, bound->width, NULL, 0,
                     NULL};
    return filteredCall(&call, x, Py_None, &lines, state);
}

/* configure(forms, sections_of, real_call_of, refused, work_limit): what the fast calls ask
 * of the package. */
static PyObject *configure(PyObject *self, PyObject *args)
{
    PyObject *given[4];
    Py_ssize_t limit;
    if (!PyArg_ParseTuple(args, "O!OOOn", &PyDict_Type, &given[0], &given[1], &given[2],
                          &given[3], &limit))
        return NULL;
    PyObject **kept[4] = {&forms, &sectionsOf, &realCallOf, &refused};
    for (int k = 0; k < 4; k++) {
        Py_INCREF(given[k]);
        Py_XSETREF(*kept[k], given[k]);
    }
    nativeWorkLimit = limit;
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {
    {"configure", configure, METH_VARARGS, NULL},
    {"bound", bound, METH_VARARGS, NULL},
    {"run", (PyCFunction)(void (*)(void))run, METH_FASTCALL, NULL},
    {"sosfilt", (PyCFunction)(void (*)(void))sosfilt, METH_FASTCALL, NULL},
    {"filtered", (PyCFunction)(void (*)(void))filtered, METH_FASTCALL, NULL},
    {"sosfiltfilt", (PyCFunction)(void (*)(void))nativeFiltfilt, METH_FASTCALL, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {PyModuleDef_HEAD_INIT, "_native", NULL, -1, methods};

PyMODINIT_FUNC PyInit__native(void)
{
    import_array();
    return PyModule_Create(&module);
}
