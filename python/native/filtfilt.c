/* sosfiltfilt's small calls: the channel extended at both ends, filtered forwards and then
 * backwards from the steady state of each pass' first sample, the extensions cut off, in the
 * steps and the arithmetic of the package's own path. */
#include "native.h"

#include <string.h>

enum { PAD_NONE, PAD_ODD, PAD_EVEN, PAD_CONSTANT };

static int padKind(PyObject *padtype)
{
    if (padtype == Py_None)
        return PAD_NONE;
    if (!PyUnicode_CheckExact(padtype))
        return -1;
    if (!PyUnicode_CompareWithASCIIString(padtype, "odd"))
        return PAD_ODD;
    if (!PyUnicode_CompareWithASCIIString(padtype, "even"))
        return PAD_EVEN;
    if (!PyUnicode_CompareWithASCIIString(padtype, "constant"))
        return PAD_CONSTANT;
    return -1;
}

/* One channel x of n samples, stride apart, with edge samples before and after it. */
static void extended(const double *x, size_t n, ptrdiff_t stride, size_t edge, int pad,
                     double *into)
{
    double first = x[0], last = x[(ptrdiff_t)(n - 1) * stride];
    for (size_t i = 0; i < edge; i++) {
        double before = x[(ptrdiff_t)(edge - i) * stride];
        double after = x[(ptrdiff_t)(n - 2 - i) * stride];
        into[i] = pad == PAD_ODD ? 2.0 * first - before : pad == PAD_EVEN ? before : first;
        into[edge + n + i] = pad == PAD_ODD ? 2.0 * last - after : pad == PAD_EVEN ? after : last;
    }
    for (size_t i = 0; i < n; i++)
        into[edge + i] = x[(ptrdiff_t)i * stride];
}

/* The steady state of each channel of lines, (channels, count, width), for its first value. */
static void steadyStates(const RealCall *call, const double *lines, size_t length,
                         size_t channels, double *state)
{
    size_t values = call->count * call->width;
    for (size_t c = 0; c < channels; c++)
        for (size_t k = 0; k < values; k++)
            state[c * values + k] = call->steady[k] * lines[c * length];
}

static void reversed(double *lines, size_t length, size_t channels)
{
    for (size_t c = 0; c < channels; c++)
        for (double *low = lines + c * length, *high = low + length - 1; low < high; low++, high--) {
            double value = *low;
            *low = *high;
            *high = value;
        }
}

/* The result of sosfiltfilt on x, whose lines are longer than edge. */
static PyObject *filtfilt(const RealCall *call, PyArrayObject *x, const Lines *lines,
                          size_t edge, int pad)
{
    size_t n = lines->rows, length = n + 2 * edge, channels = lines->columns;
    PyArrayObject *y = nativeResult(x);
    if (y == NULL)
        return NULL;
    double *work = PyMem_Malloc((length * channels + channels * call->count * call->width)
                                * sizeof(double));
    if (work == NULL) {
        Py_DECREF(y);
        return PyErr_NoMemory();
    }
    double *state = work + length * channels;
    const double *from = PyArray_DATA(x);
    for (size_t c = 0; c < channels; c++)
        extended(from + (ptrdiff_t)c * lines->columnStride, n, lines->rowStride, edge, pad,
                 work + c * length);
    Lines extension = {length, channels, 1, (ptrdiff_t)length};
    int failed = 0;
    for (int pass = 0; pass < 2 && !failed; pass++) {
        if (pass)
            reversed(work, length, channels);
        steadyStates(call, work, length, channels, state);
        failed = nativeFilter(call, work, work, &extension, state);
    }
    if (!failed) {
        double *to = PyArray_DATA(y);
        for (size_t c = 0; c < channels; c++) {
            const double *line = work + c * length + length - 1 - edge;
            double *into = to + (ptrdiff_t)c * lines->columnStride;
            for (size_t i = 0; i < n; i++)
                into[(ptrdiff_t)i * lines->rowStride] = line[-(ptrdiff_t)i];
        }
    }
    PyMem_Free(work);
    if (failed) {
        Py_DECREF(y);
        return NULL;
    }
    return (PyObject *)y;
}

/* sosfiltfilt(sos, x, axis, padtype, padlen, form) on the calling thread: the result, or None
 * where the call is not a small float64 one with the default padlen, which the package's own
 * path then takes, checks and all. */
PyObject *nativeFiltfilt(PyObject *self, PyObject *const *args, Py_ssize_t count)
{
    if (count != 6)
        return PyErr_Format(PyExc_TypeError, "sosfiltfilt takes 6 arguments");
    PyObject *sos = args[0], *data = args[1];
    int pad = padKind(args[3]);
    RealCall call;
    Lines lines;
    if (pad < 0 || args[4] != Py_None || !nativeDoubles(data) || !nativeDoubles(sos))
        Py_RETURN_NONE;
    PyArrayObject *x = (PyArrayObject *)data;
    Py_ssize_t axis = nativeAxis(args[2], PyArray_NDIM(x));
    if (axis < 0 || !nativeLines(x, axis, &lines) || !lines.columns
        || !nativeRealCall(sos, args[5], 1, &call))
        Py_RETURN_NONE;
    size_t n = lines.rows, edge = pad == PAD_NONE ? 0 : (size_t)call.edge;
    PyObject *result = Py_None;
    if (n > edge && (Py_ssize_t)((n + 2 * edge) * lines.columns * call.count) <= nativeWorkLimit)
        result = filtfilt(&call, x, &lines, edge, pad);
    else
        Py_INCREF(result);
    Py_DECREF(call.owner);
    return result;
}
