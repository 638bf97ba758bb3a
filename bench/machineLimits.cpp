#include "machineLimits.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "kernels/kernelPaths.h"
#include "tests/randomCascades.h"

namespace {

constexpr int rounds = 9;
constexpr size_t samples = 4096, passes = 64;

volatile double sink;
volatile double one = 1.0;

template <class Run>
double medianNs(Run&& run)
{
    std::vector<double> ns(rounds);
    for (double& t : ns) {
        const auto start = std::chrono::steady_clock::now();
        run();
        t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
    }
    std::nth_element(ns.begin(), ns.begin() + rounds / 2, ns.end());
    return ns[rounds / 2];
}

// One real section with its delay values in registers, the yardstick for a lone section.
double realChainNs(const std::vector<double>& c, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    double s1 = 0, s2 = 0;
    const double ns = medianNs([&] {
        for (size_t pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < x.size(); ++i) {
                const double w = (c[0] * s1 + x[i]) + c[1] * s2;
                y[i] = (c[2] * w + c[3] * s1) + c[4] * s2;
                s2 = s1;
                s1 = w;
            }
    });
    sink = y[0] + s1;
    return ns / double(passes * x.size());
}

// One complex section on complex data, likewise: c·s = (sr·cr − si·ci) + i(si·cr + sr·ci).
double complexChainNs(const std::vector<double>& cr, const std::vector<double>& ci,
                      const std::vector<double>& x)
{
    std::vector<double> yr(x.size()), yi(x.size());
    double s1r = 0, s1i = 0, s2r = 0, s2i = 0;
    const double ns = medianNs([&] {
        for (size_t pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < x.size(); ++i) {
                const double wr = ((s1r * cr[0] - s1i * ci[0]) + x[i]) + (s2r * cr[1] - s2i * ci[1]);
                const double wi = ((s1i * cr[0] + s1r * ci[0]) + x[i]) + (s2i * cr[1] + s2r * ci[1]);
                yr[i] = ((wr * cr[2] - wi * ci[2]) + (s1r * cr[3] - s1i * ci[3])) +
                        (s2r * cr[4] - s2i * ci[4]);
                yi[i] = ((wi * cr[2] + wr * ci[2]) + (s1i * cr[3] + s1r * ci[3])) +
                        (s2i * cr[4] + s2r * ci[4]);
                s2r = s1r;
                s2i = s1i;
                s1r = wr;
                s1i = wi;
            }
    });
    sink = yr[0] + yi[0] + s1r + s1i;
    return ns / double(passes * x.size());
}

// Twelve independent chains of multiplies, enough to keep every multiply unit busy.
constexpr size_t chains = 12, steps = 1 << 16;

double productsPerNs128()
{
    const __m128d k = _mm_set1_pd(one);
    __m128d a[chains];
    for (__m128d& v : a)
        v = _mm_set1_pd(one);
    const double ns = medianNs([&] {
        for (size_t i = 0; i < steps; ++i)
            for (__m128d& v : a)
                v = _mm_mul_pd(v, k);
    });
    double total = 0;
    for (const __m128d& v : a)
        total += _mm_cvtsd_f64(v);
    sink = total;
    return double(steps * chains * 2) / ns;
}

// The lambda of medianNs would not inherit the target, so the rounds are timed here.
__attribute__((target("avx"))) double productsPerNs256()
{
    const __m256d k = _mm256_set1_pd(one);
    __m256d a[chains];
    for (__m256d& v : a)
        v = _mm256_set1_pd(one);
    std::vector<double> ns(rounds);
    for (double& t : ns) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < steps; ++i)
            for (__m256d& v : a)
                v = _mm256_mul_pd(v, k);
        t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
    }
    double total = 0;
    for (const __m256d& v : a)
        total += _mm256_cvtsd_f64(v);
    sink = total;
    std::nth_element(ns.begin(), ns.begin() + rounds / 2, ns.end());
    return double(steps * chains * 4) / ns[rounds / 2];
}

} // namespace

MachineLimits measureMachineLimits()
{
    std::mt19937_64 random(7);
    const auto section = randomStableSections(random, 1);
    const auto complexSection = randomComplexSections(random, 1);
    const auto x = randomValues(random, samples);
    MachineLimits limits;
    limits.realChainNs = realChainNs(section, x);
    limits.complexChainNs = complexChainNs(complexSection.re, complexSection.im, x);
    limits.productsPerNs128 = productsPerNs128();
    if (avxUsable())
        limits.productsPerNs256 = productsPerNs256();
    return limits;
}

KernelLimit kernelLimit(const MachineLimits& limits, const std::string& kind, size_t sections)
{
    // Real products per section and sample: five per plane for real coefficients, four for each
    // of the five complex ones.
    const double products = kind == "complex" ? 20 : kind == "split" ? 10 : 5;
    const double chain = (kind == "complex" ? limits.complexChainNs : limits.realChainNs) /
                         double(sections);
    const double rate = std::max(limits.productsPerNs128, limits.productsPerNs256);
    const double multiplies = products / rate;
    return chain >= multiplies ? KernelLimit{chain, "chain"} : KernelLimit{multiplies, "multiplies"};
}
