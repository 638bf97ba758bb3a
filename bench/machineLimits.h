// What the processor allows the kernels at best, measured in the benchmark's own run: the latency
// of one section's recurrence held in registers (a sample cannot leave a section sooner), in each
// form, how
// many double products the multiply units finish per nanosecond with 128- and 256-bit registers,
// and how long copying a plane of each size the cases use takes a double.
#ifndef TARQUEN_BENCH_MACHINELIMITS_H
#define TARQUEN_BENCH_MACHINELIMITS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct MachineLimits {
    double realChainNs = 0, complexChainNs = 0;       // per sample, one section
    double realTransposedChainNs = 0, complexTransposedChainNs = 0; // the same, transposed form
    double productsPerNs128 = 0, productsPerNs256 = 0; // 0 where the processor lacks AVX
    std::map<size_t, double> copyNsPerDouble;          // by plane size in doubles
};

// Medians over several rounds of each measurement; a copy for each plane size.
MachineLimits measureMachineLimits(const std::vector<size_t>& planeSizes);

// The least time per sample·section a kernel of this kind ("real", "split", "complex",
// "subnormal") could take on rows × columns samples through this many sections, and what sets it
// ("chain", "multiplies" or "copy"): the recurrences of every column and section side by side,
// every product on the widest multiply units, or reading the data and writing the result as a
// copy of its planes would.
struct KernelLimit {
    double ns = 0;
    std::string binds;
};
KernelLimit kernelLimit(const MachineLimits& limits, const std::string& kind, size_t rows,
                        size_t columns, size_t sections, bool transposed = false);

#endif
