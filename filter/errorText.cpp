/*
 * Maps a status code to a string literal through one switch, so callers get static text they must
 * not free.
 */
#include "tarquen/filter.h"

const char* tarquenErrorText(int code)
{
    switch (code) {
    case 0:
        return "no error";
    case TARQUEN_ERROR_NULL_POINTER:
        return "a pointer the call needs is null";
    case TARQUEN_ERROR_NO_SECTIONS:
        return "there are no sections: a cascade needs at least one";
    case TARQUEN_ERROR_TOO_LARGE:
        return "the sizes and strides reach further than an address can";
    case TARQUEN_ERROR_OVERLAPPING_RESULT:
        return "the strides put two elements of the result in one place";
    case TARQUEN_ERROR_OVERLAPPING_DATA:
        return "the result shares elements with the data without being the data itself";
    case TARQUEN_ERROR_LEADING_COEFFICIENT:
        return "a section's leading denominator coefficient a0 is not exactly 1";
    // Error in filter.hpp hands this result to std::invalid_argument, which needs a non-null
    // string, so unlisted codes must still return text.
    default:
        return "unknown error code";
    }
}
