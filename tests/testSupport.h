// What the tests share: bit comparison with messages, random stable cascades and random data.
#ifndef TARQUEN_TESTS_TESTSUPPORT_H
#define TARQUEN_TESTS_TESTSUPPORT_H

#include <gtest/gtest.h>

#include "randomCascades.h"
#include "sameBits.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Compares the arrays element by element through the scalar sameBits and stops at the first
// mismatch, printing both values as hexadecimal floats so that a difference in the last bit shows.
inline ::testing::AssertionResult sameBits(const double* expected, const double* actual,
                                           size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!sameBits(expected[i], actual[i]))
            return ::testing::AssertionFailure()
                   << "element " << i << ": expected " << std::hexfloat << expected[i]
                   << ", got " << actual[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameBits(const std::vector<double>& expected,
                                           const double* actual)
{
    // The count comes from expected alone, so actual must point to at least that many doubles.
    return sameBits(expected.data(), actual, expected.size());
}

#endif
