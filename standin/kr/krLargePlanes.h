// Planes of largePlaneBytes and more, each in a mapping of its own.
#ifndef TARQUEN_STANDIN_KRLARGEPLANES_H
#define TARQUEN_STANDIN_KRLARGEPLANES_H

#include <cstddef>

constexpr size_t largePlaneBytes = size_t(4) << 20;

// What the process keeps of freed large planes for reuse unless KR_PLANE_CACHE_BYTES or
// krSetPlaneCacheLimit says otherwise: enough for a complex result of 2^23 doubles a plane.
constexpr size_t defaultPlaneCacheBytes = size_t(256) << 20;

// A zero-filled plane of `bytes` bytes, or null when the memory cannot be had.
double* mapLargePlane(size_t bytes, bool imaginary);

// Gives back a plane from mapLargePlane with the same bytes and kind: kept for reuse while the
// process's cache has room for it, else unmapped.
void unmapLargePlane(double* plane, size_t bytes, bool imaginary);

#endif
