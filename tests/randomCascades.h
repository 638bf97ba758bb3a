// Random stable cascades and random data, shared by the tests and the benchmark.
#ifndef TARQUEN_TESTS_RANDOMCASCADES_H
#define TARQUEN_TESTS_RANDOMCASCADES_H

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "referenceCascade.h"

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

// A plane of sections (−a1, −a2, b0, b1, b2), as the direct and exact forms take them, in the
// transposed form's layout (a1, a2, b0, b1, b2) (kernels/sectionForms.h).
inline std::vector<double> transposedLayout(std::vector<double> sections)
{
    for (size_t k = 0; k < sections.size() / 5; ++k) {
        sections[5 * k] = -sections[5 * k];
        sections[5 * k + 1] = -sections[5 * k + 1];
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

// Complex sections with both poles strictly inside the unit circle.
inline reference::Planes randomComplexSections(std::mt19937_64& random, size_t count)
{
    std::uniform_real_distribution<double> radius(0.0, 0.97), angle(-3.14159, 3.14159),
        gain(-2.0, 2.0);
    reference::Planes sections;
    for (size_t k = 0; k < count; ++k) {
        // Denominator z^2 - c0 z - c1 with both roots inside the unit circle.
        const std::complex<double> p1 = std::polar(radius(random), angle(random));
        const std::complex<double> p2 = std::polar(radius(random), angle(random));
        const std::complex<double> c[5] = {p1 + p2, -p1 * p2, {gain(random), gain(random)},
                                           {gain(random), gain(random)},
                                           {gain(random), gain(random)}};
        for (const auto& value : c) {
            sections.re.push_back(value.real());
            sections.im.push_back(value.imag());
        }
    }
    return sections;
}

#endif
