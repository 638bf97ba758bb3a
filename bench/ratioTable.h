// A console reporter that shows each case's median and, once every case has run, the table of
// times per sample·section and ratios: module kernel against the plain loop of the same run, and
// kelFunction through the stand-in host against the bare kernel, and the module kernel against the
// limit that binds it on this machine.
#ifndef TARQUEN_BENCH_RATIOTABLE_H
#define TARQUEN_BENCH_RATIOTABLE_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "machineLimits.h"

// One measured case: kind is "real", "split", "complex" or "subnormal"; way is "kernel" (as the
// gateway calls it), "sse2" (the baseline path), "byColumn" (the kernel one column at a time),
// "plain", "kelFunction", "fresh" (the kernel into a result array the host makes for the call)
// or "transposed" (the inner kernel in scipy's transposed form from a zero state).
struct BenchCase {
    std::string kind, way;
    size_t rows, columns, sections;
    std::string name() const;
};

class RatioTableReporter : public benchmark::ConsoleReporter {
public:
    RatioTableReporter(std::vector<BenchCase> cases, MachineLimits limits);
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<BenchCase> cases_;
    MachineLimits limits_;
    std::map<std::string, std::vector<double>> seconds_; // per repetition, in run order
};

#endif
