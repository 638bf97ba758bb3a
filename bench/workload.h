// The benchmark's inputs: random data and random stable cascades, made once and shared by every
// case, and the decaying signal that runs into subnormal numbers.
#ifndef TARQUEN_BENCH_WORKLOAD_H
#define TARQUEN_BENCH_WORKLOAD_H

#include <cstddef>
#include <vector>

struct Workload {
    std::vector<double> xRe, xIm;             // rows·columns each
    std::vector<double> sections;             // real sections, 5 per section
    std::vector<double> sectionsRe, sectionsIm; // complex sections
    size_t rows = 0, columns = 0;
};

// columns of rows random samples on two planes, maxSections sections of each kind.
const Workload& randomWorkload(size_t rows, size_t columns, size_t maxSections);

// An impulse of 1e-305 followed by zeros, and sectionCount copies of a lightly damped resonant
// section: after a short while every value in the cascade is subnormal.
Workload subnormalWorkload(size_t rows, size_t sectionCount);

#endif
