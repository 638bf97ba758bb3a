// The checks every entry point of the C library makes before it touches anything.
#ifndef TARQUEN_FILTER_CALLCHECKS_H
#define TARQUEN_FILTER_CALLCHECKS_H

#include <cstddef>

// What a call hands over, as far as the checks are concerned.
struct CallShape {
    size_t sectionCount;
    size_t sectionDoubles; // doubles a section: 5 (c0 .. c4) or 6 (a row b0, b1, b2, a0, a1, a2)
    bool sectionsGiven;  // every section plane non-null
    bool arraysGiven;    // every data, result and state pointer the call needs non-null
    bool resultPlanesApart; // the result's planes are not one and the same
    size_t statePlanes;  // pairs of doubles of state a section a column, over every plane: the
                         // planes times Form::stateWidth / 2
    size_t rows, columns;
    ptrdiff_t rowStride, columnStride;
    const double* x[2]; // the data's planes, the second null where there is one
    const double* y[2]; // the result's planes, likewise
};

// 0 when the call can go ahead, else the code of tarquen/filter.h that refuses it.
int checkCall(const CallShape& call);

#endif
