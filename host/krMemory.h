/* The host's zeroing allocator: the only host service the kernels use. */
#ifndef TARQUEN_HOST_KRMEMORY_H
#define TARQUEN_HOST_KRMEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-filled block of count elements of size bytes. Never returns NULL inside a module call:
   when count·size overflows or the memory cannot be had, the host raises its out-of-memory error
   and the call ends there. krCalloc(0, size) gives a valid pointer that krFree takes. */
void* krCalloc(size_t count, size_t size);

/* Releases a block from krCalloc; krFree(NULL) does nothing. */
void krFree(void* block);

#ifdef __cplusplus
}
#endif

#endif
