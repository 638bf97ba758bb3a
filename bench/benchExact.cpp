// The exact form beside the transposed form, the recurrence it carries in double-double, on the
// same data, side by side in one run: one column of 1, 4 and 16 sections and 8 columns of 4,
// 10^6 rows each (or as many as asked), through the inner kernels as the C library calls them.
// Rounds alternate between the forms; the figures are medians of the rounds.
//
//     ./build/bench/benchExact [rounds [rows]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "kernels/dispatch/filter.h"
#include "tests/randomCascades.h"

namespace {

double secondsOf(void (*body)(void*), void* context)
{
    const auto start = std::chrono::steady_clock::now();
    body(context);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Case {
    size_t columns, sections, rows;
    std::vector<double> coefficients, x, y, state;
    std::vector<double> transposedCoefficients; // the same sections in the transposed form's layout
};

void runTransposed(void* p)
{
    Case& c = *static_cast<Case*>(p);
    std::fill(c.state.begin(), c.state.end(), 0.0);
    filterReal<TransposedForm>(c.transposedCoefficients.data(), c.sections, c.x.data(), c.y.data(), c.rows, c.columns, 1,
               ptrdiff_t(c.rows), c.state.data());
}

void runExact(void* p)
{
    Case& c = *static_cast<Case*>(p);
    std::fill(c.state.begin(), c.state.end(), 0.0);
    filterReal<ExactForm>(c.coefficients.data(), c.sections, c.x.data(), c.y.data(), c.rows, c.columns,
                          1, ptrdiff_t(c.rows), c.state.data());
}

} // namespace

int main(int argc, char** argv)
try {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
    if (argc > 3 || rounds < 1 || rows < 1) {
        std::fprintf(stderr, "usage: benchExact [rounds [rows]]\n");
        return 2;
    }
    std::mt19937_64 random(1);
    std::printf("| columns | sections | rows | transposed ns/section·sample | exact ns/section·sample | exact / transposed |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (auto [columns, sections] : {std::pair<size_t, size_t>{1, 1}, {1, 4}, {1, 16}, {8, 4}}) {
        Case c{columns, sections, size_t(rows), randomStableSections(random, sections), {}, {}, {},
               {}};
        c.transposedCoefficients = transposedLayout(c.coefficients);
        c.x = randomValues(random, c.rows * columns);
        c.y.resize(c.x.size());
        c.state.resize(4 * sections * columns);
        std::vector<double> direct, exact;
        for (int r = 0; r < rounds; ++r) {
            direct.push_back(secondsOf(runTransposed, &c));
            exact.push_back(secondsOf(runExact, &c));
        }
        std::sort(direct.begin(), direct.end());
        std::sort(exact.begin(), exact.end());
        const double scale = 1e9 / double(c.rows * columns * sections);
        const double d = direct[direct.size() / 2], e = exact[exact.size() / 2];
        std::printf("| %zu | %zu | %zu | %.3f | %.3f | %.2f |\n", columns, sections, c.rows,
                    d * scale, e * scale, e / d);
    }
} catch (const std::bad_alloc&) {
    std::fprintf(stderr, "benchExact: not enough memory for that many rows\n");
    return 1;
}
