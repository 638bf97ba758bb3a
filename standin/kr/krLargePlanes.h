// Planes of largePlaneBytes and more, each in a mapping of its own.
#ifndef TARQUEN_STANDIN_KRLARGEPLANES_H
#define TARQUEN_STANDIN_KRLARGEPLANES_H

#include <cstddef>

constexpr size_t largePlaneBytes = size_t(4) << 20;

// A zero-filled plane of `bytes` bytes, or null when the memory cannot be had.
double* mapLargePlane(size_t bytes, bool imaginary);

// Gives back a plane from mapLargePlane with the same bytes and kind.
void unmapLargePlane(double* plane, size_t bytes, bool imaginary);

#endif
