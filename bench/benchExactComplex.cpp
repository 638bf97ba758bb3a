// The exact form's complex sections beside the transposed form's on the same complex data, side by
// side in one run: one column through 1, 4 and 16 sections, and 8 columns through 4 (the lanes),
// 2^18 rows each (or as many as asked), through the inner kernels as the C library calls them.
// Rounds alternate between the forms; the figures are medians of the rounds.
//
//     ./build/bench/benchExactComplex [rounds [rows]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <type_traits>
#include <vector>

#include "kernels/dispatch/filter.h"
#include "tests/randomCascades.h"

namespace {

struct Case {
    size_t columns, sections, rows;
    reference::Planes coefficients;
    std::vector<double> xRe, xIm, yRe, yIm, state;
    reference::Planes transposedCoefficients; // the same sections in the transposed form's layout
};

template <class Form>
double secondsOf(Case& c)
{
    std::fill(c.state.begin(), c.state.end(), 0.0);
    const reference::Planes& s =
        std::is_same_v<Form, TransposedForm> ? c.transposedCoefficients : c.coefficients;
    const auto start = std::chrono::steady_clock::now();
    filterComplex<Form>(s.re.data(), s.im.data(), c.sections,
                        c.xRe.data(), c.xIm.data(), c.yRe.data(), c.yIm.data(), c.rows, c.columns,
                        1, ptrdiff_t(c.rows), c.state.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
try {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const long rows = argc > 2 ? std::atol(argv[2]) : 1L << 18;
    if (argc > 3 || rounds < 1 || rows < 1) {
        std::fprintf(stderr, "usage: benchExactComplex [rounds [rows]]\n");
        return 2;
    }
    std::mt19937_64 random(1);
    std::printf("| columns | sections | rows | transposed ns/section·sample | exact ns/section·sample "
                "| exact / transposed |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (auto [columns, sections] :
         {std::pair<size_t, size_t>{1, 1}, {1, 4}, {1, 16}, {8, 4}}) {
        Case c{columns, sections, size_t(rows), randomComplexSections(random, sections),
               {}, {}, {}, {}, {}, {}};
        c.transposedCoefficients = {transposedLayout(c.coefficients.re),
                                    transposedLayout(c.coefficients.im)};
        c.xRe = randomValues(random, c.rows * columns);
        c.xIm = randomValues(random, c.rows * columns);
        c.yRe.resize(c.xRe.size());
        c.yIm.resize(c.xRe.size());
        c.state.resize(8 * sections * columns);
        std::vector<double> transposed, exact;
        for (int r = 0; r < rounds; ++r) {
            transposed.push_back(secondsOf<TransposedForm>(c));
            exact.push_back(secondsOf<ExactForm>(c));
        }
        const double scale = 1e9 / double(c.rows * columns * sections);
        const double t = median(transposed), e = median(exact);
        std::printf("| %zu | %zu | %zu | %.3f | %.3f | %.2f |\n", columns, sections, c.rows,
                    t * scale, e * scale, e / t);
    }
} catch (const std::bad_alloc&) {
    std::fprintf(stderr, "benchExactComplex: not enough memory for that many rows\n");
    return 1;
}
