// What the processor allows the kernels at best, measured in the benchmark's own run: the latency
// of one section's recurrence held in registers (a sample cannot leave a section sooner), and how
// many double products the multiply units finish per nanosecond with 128- and 256-bit registers.
#ifndef TARQUEN_BENCH_MACHINELIMITS_H
#define TARQUEN_BENCH_MACHINELIMITS_H

#include <cstddef>
#include <string>

struct MachineLimits {
    double realChainNs = 0, complexChainNs = 0;       // per sample, one section
    double productsPerNs128 = 0, productsPerNs256 = 0; // 0 where the processor lacks AVX
};

// Medians over several rounds of each measurement.
MachineLimits measureMachineLimits();

// The least time per sample·section a kernel of this kind ("real", "split", "complex",
// "subnormal") could take at this section count, and what sets it ("chain" or "multiplies"):
// all sections' recurrences side by side, or every product on the widest multiply units.
struct KernelLimit {
    double ns = 0;
    std::string binds;
};
KernelLimit kernelLimit(const MachineLimits& limits, const std::string& kind, size_t sections);

#endif
