/*
 * Makes filter inputs: seeded random samples and sections, kept per shape for the life of the
 * program, and a one-column impulse with identical sections, built anew on each call.
 */
#include "workload.h"

#include <cmath>
#include <map>
#include <random>
#include <utility>

#include "tests/randomCascades.h"

namespace {

Workload makeRandomWorkload(size_t rows, size_t columns, size_t maxSections)
{
    // The seed comes from the shape alone, 4 rows by 2 columns giving 126, so repeated runs draw
    // the same sequence.
    std::mt19937_64 random(rows * 31 + columns);
    Workload w;
    w.rows = rows;
    w.columns = columns;
    w.xRe = randomValues(random, rows * columns);
    w.xIm = randomValues(random, rows * columns);
    w.sections = randomStableSections(random, maxSections);
    reference::Planes complexSections = randomComplexSections(random, maxSections);
    w.sectionsRe = std::move(complexSections.re);
    w.sectionsIm = std::move(complexSections.im);
    return w;
}

} // namespace

const Workload& randomWorkload(size_t rows, size_t columns, size_t maxSections)
{
    // The first call for a shape also fixes its maxSections, which is not in the key. Later
    // insertions leave map nodes in place, so references already returned stay valid.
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
    // Feedback is stored negated, as (-a1, -a2, b0, b1, b2), for poles at radius r and angles
    // ±theta.
    for (size_t k = 0; k < sectionCount; ++k)
        w.sections.insert(w.sections.end(), {2 * r * std::cos(theta), -r * r, 1.0, 0.0, 0.0});
    return w;
}
