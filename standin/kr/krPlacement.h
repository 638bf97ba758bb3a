// The placement that krPlaceNextArray sets for this thread, as krCreateDoubleMatrix_730 uses it.
#ifndef TARQUEN_STANDIN_KRPLACEMENT_H
#define TARQUEN_STANDIN_KRPLACEMENT_H

#include "../include/kelHostApi.h"

// Whether an array of this shape and complexity made now goes into the placed planes: only
// inside a module call, so that arrays a program makes for its arguments never take them.
bool krPlacementMatches(size_t m, size_t n, int complexity);

// The array over the placed planes, zero-filled when the placement asked for it; the placement
// is used up.
krArray* krCreatePlacedArray();

#endif
