/* The host services a module calls, and the entry point it exports. Every symbol has C linkage:
   libkr.so provides the arrays and memory, libkel.so the errors, the module kelFunction. */
#ifndef TARQUEN_HOST_KELSERVICES_H
#define TARQUEN_HOST_KELSERVICES_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "krMemory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A host array: two-dimensional, column-major doubles, a real plane and, when complex, an
   imaginary plane of the same shape stored apart. Opaque to the module. */
typedef struct krArray krArray;

size_t krGetM(const krArray* array);
size_t krGetN(const krArray* array);
bool krIsComplex(const krArray* array);
double* krGetPr(const krArray* array);
double* krGetPi(const krArray* array); /* NULL when the array is real */

/* A new m-by-n double array, all zero; complexity 1 gives it an imaginary plane, 0 does not. */
krArray* krCreateDoubleMatrix_730(size_t m, size_t n, int complexity);

/* Raises an error in the host carrying the identifier and the message; never returns. */
void kelErrMsgIdAndTxt(const char* identifier, const char* message);

/* The module's one entry point. */
__attribute__((visibility("default"))) void kelFunction(int resultCount, krArray* results[],
                                                        int argumentCount,
                                                        const krArray* arguments[]);

#ifdef __cplusplus
}
#endif

#endif
