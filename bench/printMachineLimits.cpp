// Prints the machine's limits (machineLimits.h) as one JSON object, for the performance table:
//
//     printMachineLimits [DOUBLES ...]
//
// the chains of one section in each form, the products a nanosecond, and a copy's nanoseconds a
// double for each plane size given: each the best of three measurements, as a limit is the least
// time the machine allows (the first may run before the core is at its full clock).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "machineLimits.h"

int main(int argc, char** argv)
{
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    MachineLimits limits = measureMachineLimits(sizes);
    for (int again = 0; again < 2; ++again) {
        const MachineLimits next = measureMachineLimits(sizes);
        for (auto [best, now] : {std::pair{&limits.realChainNs, next.realChainNs},
                                 {&limits.complexChainNs, next.complexChainNs},
                                 {&limits.realTransposedChainNs, next.realTransposedChainNs},
                                 {&limits.complexTransposedChainNs, next.complexTransposedChainNs}})
            *best = std::min(*best, now);
        limits.productsPerNs128 = std::max(limits.productsPerNs128, next.productsPerNs128);
        limits.productsPerNs256 = std::max(limits.productsPerNs256, next.productsPerNs256);
        for (auto& [doubles, ns] : limits.copyNsPerDouble)
            ns = std::min(ns, next.copyNsPerDouble.at(doubles));
    }
    std::printf("{\"chain_ns\": {\"direct\": {\"real\": %.4f, \"complex\": %.4f}, "
                "\"transposed\": {\"real\": %.4f, \"complex\": %.4f}},\n"
                " \"products_per_ns\": {\"128\": %.3f, \"256\": %.3f},\n \"copy_ns_per_double\": {",
                limits.realChainNs, limits.complexChainNs, limits.realTransposedChainNs,
                limits.complexTransposedChainNs, limits.productsPerNs128, limits.productsPerNs256);
    const char* comma = "";
    for (const auto& [doubles, ns] : limits.copyNsPerDouble) {
        std::printf("%s\"%zu\": %.5f", comma, doubles, ns);
        comma = ", ";
    }
    std::printf("}}\n");
    return 0;
}
