/* The stand-in host's side of the interface: what a program that acts as the host (the tests,
   the example, a command-line or Python front end) uses to make arrays, load a module and call it.
   A module never sees these functions; it sees only the services of host/kelServices.h. */
#ifndef TARQUEN_STANDIN_KELHOSTAPI_H
#define TARQUEN_STANDIN_KELHOSTAPI_H

#include "kelServices.h" /* host/ in the source tree, beside this file once installed */

#ifdef __cplusplus
extern "C" {
#endif

/* Outside a module call nothing can catch a raised error, so there krCreateDoubleMatrix_730 and
   krCalloc return NULL when the memory cannot be had. Arrays a program makes are its own to
   destroy; krDestroyArray(NULL) does nothing. */
void krDestroyArray(krArray* array);

/* An m-by-n argument array over planes the caller holds: column-major doubles, pr the real
   plane and pi the imaginary one, or NULL for a real array; an empty array needs no planes.
   Nothing is copied. The array is for passing as an argument only: a module reads its arguments
   and never writes them, and kelCall never hands an argument back as a result (it gives a copy
   instead). The caller keeps the planes alive and unchanged for as long as the array exists,
   and destroys the array with krDestroyArray, which frees the record and never the planes.
   Returns NULL when m·n is not zero and pr is NULL, or when no memory is left for the record. */
krArray* krWrapDoubleMatrix(size_t m, size_t n, const double* pr, const double* pi);

/* Puts the planes of the next m-by-n double array of this complexity that a module call on the
   calling thread makes (typically its result) into memory the program holds: pr, and pi for a
   complex array (NULL for a real one), m·n column-major doubles each. So a module's result can
   be written where the program wants it, with no copy afterwards. That array borrows the planes
   as krWrapDoubleMatrix's do: the program keeps them alive while the array exists, and
   krDestroyArray frees only the record. With clear, its planes are zero-filled, as every new
   array's are; without, they are left as they are, for a program that has zeroed them already
   or knows that the module writes every element of that array. A thread has one placement at a
   time: setting one replaces the last, the first array of matching shape and complexity made
   in a call uses it up, arrays made outside calls never do, and krClearArrayPlacement() drops
   it unused. Returns false, and leaves no placement, for an empty shape (an empty array has no
   planes to place), a NULL pr, a pi that does not match the complexity, or m·n doubles that no
   memory could hold. */
bool krPlaceNextArray(size_t m, size_t n, int complexity, double* pr, double* pi, bool clear);
void krClearArrayPlacement(void);

/* Blocks from krCalloc that this thread holds and has not released, in and out of calls. */
size_t krLiveBlockCount(void);

/* Arrays that this thread has made and not destroyed (an array destroyed on another thread
   counts there), in and out of calls. */
size_t krLiveArrayCount(void);

/* Injected allocation failures, for testing how a module copes with memory it cannot have.
   Only allocations made during a module call count: those of krCalloc and of
   krCreateDoubleMatrix_730, one each per request. After krFailAllocationAfter(k) the calling
   thread's next k such allocations are served and the one after fails as if the memory could not
   be had, so the call ends in kr:outOfMemory; the failure happens once, then allocations are
   served again. It stays set across calls until it happens or krCancelAllocationFailure() clears
   it. Every setting and count here belongs to the calling thread alone. */
void krFailAllocationAfter(size_t successfulAllocations);
void krCancelAllocationFailure(void);

/* Allocations this thread has requested during module calls, failed ones included; the
   difference across one call is how many allocations that call makes. */
size_t krCallAllocationCount(void);

/* Planes of 4 MiB and more are mappings of their own. A few freed ones are kept for reuse, so
   that a result of the same shape made call after call is cleared in place rather than taken
   afresh from the operating system; the process keeps at most a limit of bytes of them in all,
   whichever threads freed them, and gives the oldest back first. The limit is 256 MiB unless
   the environment variable KR_PLANE_CACHE_BYTES, read once when first needed, gives another
   (a byte count, or one followed by K, M or G for powers of 1024); 0 keeps nothing.
   krSetPlaneCacheLimit sets it at any time, overriding the variable, and gives back at once
   what no longer fits. */
void krSetPlaneCacheLimit(size_t bytes);
size_t krPlaneCacheLimit(void);
/* Bytes of freed planes kept for reuse now. */
size_t krKeptPlaneBytes(void);
/* Bytes of all the process's large-plane mappings, in use and kept. */
size_t krMappedPlaneBytes(void);

enum { kelIdentifierCapacity = 256, kelMessageCapacity = 1024 };

typedef struct kelModule kelModule;

/* Loads the shared library at path (a name without '/' means the file in the current folder)
   and finds its kelFunction. On failure returns NULL and writes why into reason. */
kelModule* kelOpenModule(const char* path, char* reason, size_t reasonCapacity);
void kelCloseModule(kelModule* module);

typedef struct kelOutcome {
    bool failed;                              /* the module raised an error */
    char identifier[kelIdentifierCapacity];   /* of the raised error, else empty */
    char message[kelMessageCapacity];         /* of the raised error, else empty */
    size_t leakedBlocks; /* blocks the module left unreleased; the host has released them */
    size_t leakedArrays; /* arrays made in the call and not handed back in a slot; destroyed */
} kelOutcome;

/* Calls the module's kelFunction. results must hold max(resultCount, 1) slots; they are cleared
   first. On success returns true and the arrays in the slots belong to the caller (an argument
   the module stored in a slot is replaced there by a copy of it). When the
   module raises an error, every block and array made during the call is released, the slots
   are cleared again, and false is returned with the identifier and message in outcome. A null
   module is refused the same way, with the identifier kel:noModule. */
bool kelCall(const kelModule* module, int resultCount, krArray* results[], int argumentCount,
             const krArray* arguments[], kelOutcome* outcome);

#ifdef __cplusplus
}
#endif

#endif
