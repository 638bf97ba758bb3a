// What the tests share: bit comparison, random stable cascades and random data.
#ifndef TARQUEN_TESTS_TESTSUPPORT_H
#define TARQUEN_TESTS_TESTSUPPORT_H

#include <gtest/gtest.h>

#include "sameBits.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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
    return sameBits(expected.data(), actual, expected.size());
}

// Sections with poles strictly inside the unit circle, so long runs stay finite.
inline std::vector<double> randomStableSections(std::mt19937_64& random, size_t count)
{
    std::uniform_real_distribution<double> radius(0.0, 0.98), angle(0.0, 3.14159),
        gain(-2.0, 2.0);
    std::vector<double> sections;
    for (size_t k = 0; k < count; ++k) {
        const double r = radius(random), theta = angle(random);
        sections.insert(sections.end(), {2 * r * std::cos(theta), -r * r, gain(random),
                                         gain(random), gain(random)});
    }
    return sections;
}

inline std::vector<double> randomValues(std::mt19937_64& random, size_t count,
                                        double scale = 1.0)
{
    std::normal_distribution<double> normal(0.0, scale);
    std::vector<double> values(count);
    for (double& value : values)
        value = normal(random);
    return values;
}

#endif
