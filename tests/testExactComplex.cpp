// The exact form's complex kernel against the plain transposed form where values are infinite or
// NaN, in the data, the state and the coefficients (its bits against the plain loop of its step on
// every path, layout and split are testFilterPieces' table).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/dispatch/filter.h"
#include "kernels/dispatch/kernelPaths.h"
#include "randomCascades.h"

namespace {

using Kernel = decltype(&baseline::filterComplex<ExactForm>);
struct Path {
    std::string name;
    Kernel kernel;
};

std::vector<Path> usablePaths()
{
    std::vector<Path> paths;
    for (const KernelPath<ExactForm>& p : kernelPaths<ExactForm>)
        if (p.usable())
            paths.push_back({p.name, p.filterComplex});
    paths.push_back({"as called", ::filterComplex<ExactForm>});
    return paths;
}

// Infinities and NaNs in the data, the state and the coefficients, and values up to 1e306:
// wherever the plain transposed form is finite the exact form is, and wherever it is infinite or
// NaN the exact form gives the same bits, on every path.
TEST(ExactComplexKernel, IsFiniteAndNotFiniteWhereThePlainFormIs)
{
    const double nan = std::nan(""), payload = std::nan("0x5a5a");
    std::mt19937_64 random(6);
    std::uniform_int_distribution<int> pick(0, 30);
    const size_t R = 60;
    for (size_t L : {1, 3, 10})
        for (size_t C : {1, 4, 7})
            for (int variant = 0; variant < 4; ++variant) {
                reference::Planes s = randomComplexSections(random, L);
                // The gains below one, so that amplitudes of 1e306 stay in range.
                for (size_t k = 0; k < L; ++k)
                    for (size_t i = 2; i < 5; ++i)
                        s.re[5 * k + i] *= 0.05, s.im[5 * k + i] *= 0.05;
                std::vector<double> xRe = randomValues(random, R * C),
                                    xIm = randomValues(random, R * C);
                std::vector<double> zi = randomValues(random, 4 * L * C);
                for (std::vector<double>* x : {&xRe, &xIm})
                    for (double& v : *x) {
                        const int k = pick(random);
                        v = variant == 0 ? v * 1e306
                            : k == 0     ? INFINITY
                            : k == 1     ? -INFINITY
                            : k == 2     ? (variant == 3 ? payload : -nan)
                                         : v;
                    }
                if (variant == 2) {
                    zi[3] = INFINITY;
                    zi.back() = -nan;
                    s.im[5 * (L - 1) + 3] = INFINITY;
                }
                // The plain form's state is (z1, z2); the exact form's (z1, 0, z2, 0).
                std::vector<double> state(8 * L * C, 0.0);
                for (size_t n = 0; n < zi.size(); ++n)
                    state[2 * n] = zi[n];
                // Complex data, and real data (every imaginary part +0).
                const double* const imaginaryParts[] = {xIm.data(), nullptr};
                for (const double* im : imaginaryParts) {
                    std::vector<double> pRe(R * C), pIm(R * C), plainState = zi;
                    ::filterComplex<TransposedForm>(transposedLayout(s.re).data(),
                                                    transposedLayout(s.im).data(), L, xRe.data(),
                                                    im, pRe.data(), pIm.data(), R, C, 1,
                                                    ptrdiff_t(R), plainState.data());
                    for (const Path& p : usablePaths()) {
                        std::vector<double> yRe(R * C), yIm(R * C), z = state;
                        p.kernel(s.re.data(), s.im.data(), L, xRe.data(), im, yRe.data(),
                                 yIm.data(), R, C, 1, ptrdiff_t(R), z.data());
                        for (size_t n = 0; n < R * C; ++n)
                            for (auto [plainValue, exactValue] :
                                 {std::pair{pRe[n], yRe[n]}, std::pair{pIm[n], yIm[n]}}) {
                                const std::string where =
                                    p.name + " L=" + std::to_string(L) + " C=" +
                                    std::to_string(C) + " variant " + std::to_string(variant) +
                                    (im ? "" : " real data") + " at " + std::to_string(n);
                                if (std::isfinite(plainValue)) {
                                    ASSERT_TRUE(std::isfinite(exactValue)) << where;
                                } else {
                                    uint64_t a, b;
                                    std::memcpy(&a, &plainValue, 8);
                                    std::memcpy(&b, &exactValue, 8);
                                    ASSERT_EQ(a, b) << where << ": " << plainValue << " "
                                        << exactValue;
                                }
                            }
                        // The final states alike: z1 and z2 against the pairs' higher parts.
                        for (size_t n = 0; n < plainState.size(); ++n) {
                            const double plainValue = plainState[n], exactValue = z[2 * n];
                            ASSERT_EQ(std::isfinite(plainValue), std::isfinite(exactValue)) << n;
                            if (!std::isfinite(plainValue)) {
                                uint64_t a, b;
                                std::memcpy(&a, &plainValue, 8);
                                std::memcpy(&b, &exactValue, 8);
                                ASSERT_EQ(a, b) << "state " << n;
                            }
                        }
                    }
                }
            }
}

} // namespace
