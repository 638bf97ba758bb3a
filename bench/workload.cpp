#include "workload.h"

#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <utility>

namespace {

Workload makeRandomWorkload(size_t rows, size_t columns, size_t maxSections)
{
    std::mt19937_64 random(rows * 31 + columns);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> radius(0.3, 0.9), angle(0.0, 3.14159), gain(-1.0, 1.0);
    Workload w;
    w.rows = rows;
    w.columns = columns;
    w.xRe.resize(rows * columns);
    w.xIm.resize(rows * columns);
    for (double& v : w.xRe)
        v = normal(random);
    for (double& v : w.xIm)
        v = normal(random);
    for (size_t k = 0; k < maxSections; ++k) {
        const double r = radius(random), theta = angle(random);
        w.sections.insert(w.sections.end(), {2 * r * std::cos(theta), -r * r, gain(random),
                                             gain(random), gain(random)});
        const std::complex<double> p1 = std::polar(radius(random), 2 * angle(random));
        const std::complex<double> p2 = std::polar(radius(random), 2 * angle(random));
        const std::complex<double> c[5] = {p1 + p2, -p1 * p2, {gain(random), gain(random)},
                                           {gain(random), gain(random)},
                                           {gain(random), gain(random)}};
        for (const auto& value : c) {
            w.sectionsRe.push_back(value.real());
            w.sectionsIm.push_back(value.imag());
        }
    }
    return w;
}

} // namespace

const Workload& randomWorkload(size_t rows, size_t columns, size_t maxSections)
{
    static std::map<std::pair<size_t, size_t>, Workload> made;
    auto found = made.find({rows, columns});
    if (found == made.end())
        found = made.emplace(std::make_pair(rows, columns),
                             makeRandomWorkload(rows, columns, maxSections))
                    .first;
    return found->second;
}

Workload subnormalWorkload(size_t rows, size_t sectionCount)
{
    Workload w;
    w.rows = rows;
    w.columns = 1;
    w.xRe.assign(rows, 0.0);
    w.xIm.assign(rows, 0.0);
    if (rows)
        w.xRe[0] = 1e-305;
    // Poles at radius 0.99996: the response shrinks by e^-40 over 2^20 samples, which takes it
    // from 1e-305 through the whole subnormal range.
    const double r = 0.99996, theta = 0.05;
    for (size_t k = 0; k < sectionCount; ++k)
        w.sections.insert(w.sections.end(), {2 * r * std::cos(theta), -r * r, 1.0, 0.0, 0.0});
    return w;
}
