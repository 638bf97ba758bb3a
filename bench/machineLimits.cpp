#include "machineLimits.h"

#if defined(TARQUEN_MACHINE_X86)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "kernels/dispatch/kernelPaths.h"
#include "kernels/step/sectionStep.h"
#include "tests/randomCascades.h"

namespace {

using namespace TARQUEN_ISA; // the baseline build of the one section step

constexpr int rounds = 9;
constexpr size_t samples = 4096, passes = 64;

volatile double sink;
volatile double one = 1.0;

// while (rounds.next()) { work }: times the work once a round, the median of them all kept. A
// loop rather than a function taking the work, so that the work's values can stay in registers
// (and take the target of the function it is written in).
class Rounds {
public:
    bool next()
    {
        const auto now = std::chrono::steady_clock::now();
        if (done_ > 0)
            ns_[done_ - 1] = std::chrono::duration<double, std::nano>(now - start_).count();
        start_ = now;
        return done_++ < rounds;
    }
    double medianNs()
    {
        std::nth_element(ns_, ns_ + rounds / 2, ns_ + rounds);
        return ns_[rounds / 2];
    }

private:
    double ns_[rounds] = {};
    int done_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// One real section with its delay values in registers, the yardstick for a lone section.
template <class Form>
double realChainNs(const std::vector<double>& c, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    double s1 = 0, s2 = 0;
    Rounds time;
    while (time.next())
        for (size_t pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < x.size(); ++i)
                y[i] = sectionStep(Form{}, c.data(), s1, s2, x[i]);
    sink = y[0] + s1;
    return time.medianNs() / double(passes * x.size());
}

// One complex section on complex data, likewise, its values held as the kernels hold them.
template <class Form>
double complexChainNs(const std::vector<double>& cr, const std::vector<double>& ci,
                      const std::vector<double>& x)
{
    std::vector<double> y(2 * x.size());
    ComplexCoefficient c[5];
    for (int k = 0; k < 5; ++k)
        c[k] = complexCoefficient(cr[k], ci[k]);
    ComplexLanes s1(zeroPair()), s2(zeroPair());
    Rounds time;
    while (time.next())
        for (size_t pass = 0; pass < passes; ++pass)
            for (size_t i = 0; i < x.size(); ++i)
                storeLanes(&y[2 * i],
                           sectionStep(Form{}, c, s1, s2, ComplexLanes(bothLanes(x[i]))).value);
    sink = y[0] + lowOf(s1.value);
    return time.medianNs() / double(passes * x.size());
}

// Twelve independent chains of multiplies, enough to keep every multiply unit busy.
constexpr size_t chains = 12, steps = 1 << 16;

#if defined(TARQUEN_MACHINE_X86)
double productsPerNs128()
{
    const __m128d k = _mm_set1_pd(one);
    __m128d a[chains];
    for (__m128d& v : a)
        v = _mm_set1_pd(one);
    Rounds time;
    while (time.next())
        for (size_t i = 0; i < steps; ++i)
            for (__m128d& v : a)
                v = _mm_mul_pd(v, k);
    double total = 0;
    for (const __m128d& v : a)
        total += _mm_cvtsd_f64(v);
    sink = total;
    return double(steps * chains * 2) / time.medianNs();
}

__attribute__((target("avx"))) double productsPerNs256()
{
    const __m256d k = _mm256_set1_pd(one);
    __m256d a[chains];
    for (__m256d& v : a)
        v = _mm256_set1_pd(one);
    Rounds time;
    while (time.next())
        for (size_t i = 0; i < steps; ++i)
            for (__m256d& v : a)
                v = _mm256_mul_pd(v, k);
    double total = 0;
    for (const __m256d& v : a)
        total += _mm256_cvtsd_f64(v);
    sink = total;
    return double(steps * chains * 4) / time.medianNs();
}
#else
// The same through the lanes layer of the machine's one path (pairLanes.h).
double productsPerNs128()
{
    const Pair k = bothLanes(one);
    Pair a[chains];
    for (Pair& v : a)
        v = bothLanes(one);
    Rounds time;
    while (time.next())
        for (size_t i = 0; i < steps; ++i)
            for (Pair& v : a)
                v = orderedMultiply(v, k);
    double total = 0;
    for (const Pair& v : a)
        total += lowOf(v);
    sink = total;
    return double(steps * chains * 2) / time.medianNs();
}
#endif

// A plane of doubles copied to another through registers, as a kernel that did no arithmetic
// would move its data (a library copy may write around the caches, which the kernels do not).
double copyNsPerDouble(size_t doubles)
{
    std::vector<double> from(doubles, double(one)), to(doubles, 0.0);
    Rounds time;
    while (time.next()) {
        size_t i = 0;
        for (; i + 2 <= doubles; i += 2)
            storeLanes(&to[i], loadLanes(&from[i]));
        for (; i < doubles; ++i)
            to[i] = from[i];
    }
    sink = to[doubles / 2];
    return time.medianNs() / double(doubles);
}

} // namespace

MachineLimits measureMachineLimits(const std::vector<size_t>& planeSizes)
{
    std::mt19937_64 random(7);
    const auto section = randomStableSections(random, 1);
    const auto complexSection = randomComplexSections(random, 1);
    const auto x = randomValues(random, samples);
    MachineLimits limits;
    limits.realChainNs = realChainNs<DirectForm>(section, x);
    limits.complexChainNs = complexChainNs<DirectForm>(complexSection.re, complexSection.im, x);
    limits.realTransposedChainNs = realChainNs<TransposedForm>(transposedLayout(section), x);
    limits.complexTransposedChainNs = complexChainNs<TransposedForm>(
        transposedLayout(complexSection.re), transposedLayout(complexSection.im), x);
    limits.productsPerNs128 = productsPerNs128();
#if defined(TARQUEN_MACHINE_X86)
    if (avxUsable())
        limits.productsPerNs256 = productsPerNs256();
#endif
    for (size_t doubles : planeSizes)
        if (doubles > 0 && !limits.copyNsPerDouble.count(doubles))
            limits.copyNsPerDouble[doubles] = copyNsPerDouble(doubles);
    return limits;
}

KernelLimit kernelLimit(const MachineLimits& limits, const std::string& kind, size_t rows,
                        size_t columns, size_t sections, bool transposed)
{
    // Real products per section and sample: five per plane for real coefficients, four for each
    // of the five complex ones.
    const double products = kind == "complex" ? 20 : kind == "split" ? 10 : 5;
    const double planes = kind == "complex" || kind == "split" ? 2 : 1;
    const double chainNs =
        transposed ? (kind == "complex" ? limits.complexTransposedChainNs
                                        : limits.realTransposedChainNs)
                   : (kind == "complex" ? limits.complexChainNs : limits.realChainNs);
    const double chain = chainNs / double(columns * sections);
    const double rate = std::max(limits.productsPerNs128, limits.productsPerNs256);
    const double multiplies = products / rate;
    const auto copied = limits.copyNsPerDouble.find(rows * columns);
    const double copy = copied == limits.copyNsPerDouble.end()
                            ? 0
                            : planes * copied->second / double(sections);
    KernelLimit limit{chain, "chain"};
    if (multiplies > limit.ns)
        limit = {multiplies, "multiplies"};
    if (copy > limit.ns)
        limit = {copy, "copy"};
    return limit;
}
