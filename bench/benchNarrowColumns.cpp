// Two and three channels of 10^6 rows through the C library, interleaved (rowStride = channels)
// and planar (columnStride = rows), at 1 and 4 sections, in each form: nanoseconds a
// sample·section, the median of several rounds that take the cases in turn.
// Arguments: [rounds [rows [form [sections,...]]]].
#include <tarquen/filter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// One row of the printed table; form points at a string literal, so copying a Case is cheap and
// nothing has to be freed.
struct Case {
    const char* form;
    size_t channels, sections;
    bool interleaved;
};

// Stable low-pass-like sections as scipy's rows (b0, b1, b2, 1, a1, a2).
std::vector<double> rowsOf(size_t sections)
{
    std::vector<double> rows;
    for (size_t k = 0; k < sections; ++k) {
        // The poles have modulus r at an angle whose cosine is t, so r below 1 keeps a section
        // stable: k = 0 gives a1 = -0.54 and a2 = 0.81, k = 3 gives a1 = -0.9 and a2 = 0.5625.
        const double r = 0.9 - 0.05 * double(k), t = 0.3 + 0.1 * double(k);
        for (double v : {0.2, 0.3, 0.2, 1.0, -2 * r * t, r * r})
            rows.push_back(v);
    }
    return rows;
}

// The module's layout of the same sections: (−a1, −a2, b0, b1, b2).
std::vector<double> sectionsOf(const std::vector<double>& rows)
{
    std::vector<double> s;
    for (size_t k = 0; k < rows.size() / 6; ++k) {
        // r[3], the leading 1, is dropped and the feedback signs flip: the first row becomes
        // (0.54, -0.81, 0.2, 0.3, 0.2).
        const double* r = &rows[6 * k];
        for (double v : {-r[4], -r[5], r[0], r[1], r[2]})
            s.push_back(v);
    }
    return s;
}

double secondsOf(const Case& c, size_t rows, const std::vector<double>& x, std::vector<double>& y)
{
    const std::vector<double> sos = rowsOf(c.sections), sections = sectionsOf(sos);
    const std::string form = c.form;
    // The exact form is given four doubles of state a section and channel, the others two; the
    // state is new and zero for each call, so rounds do not affect one another.
    const size_t width = form == "exact" ? 4 : 2;
    std::vector<double> state(width * c.sections * c.channels, 0.0);
    // Sample i of channel j lies at i * rowStride + j * columnStride: 3i + j for three interleaved
    // channels, i + j * rows for planar ones.
    const ptrdiff_t rowStride = c.interleaved ? ptrdiff_t(c.channels) : 1;
    const ptrdiff_t columnStride = c.interleaved ? 1 : ptrdiff_t(rows);
    // The clock starts once the coefficients and state are built, which keeps their allocation out
    // of the time.
    const auto start = std::chrono::steady_clock::now();
    int refused = 0;
    if (form == "direct")
        refused = tarquenFilterReal(sections.data(), c.sections, x.data(), y.data(), rows,
                                    c.channels, rowStride, columnStride, state.data());
    else if (form == "transposed")
        refused = tarquenSosfiltReal(sos.data(), c.sections, x.data(), y.data(), rows,
                                     c.channels, rowStride, columnStride, state.data());
    else
        refused = tarquenSosfiltExactReal(sos.data(), c.sections, x.data(), y.data(), rows,
                                          c.channels, rowStride, columnStride, state.data());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A nonzero result ends the program, so the time of a refused call never reaches a median.
    if (refused) {
        std::fprintf(stderr, "refused: %d\n", refused);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const size_t rows = argc > 2 ? size_t(std::atoll(argv[2])) : 1000000;
    const std::string only = argc > 3 ? argv[3] : "";
    std::vector<size_t> sectionCounts = {1, 4};
    if (argc > 4) {
        sectionCounts.clear();
        for (char* p = argv[4]; *p;) {
            sectionCounts.push_back(std::strtoul(p, &p, 10));
            if (*p == ',')
                ++p;
        }
    }
    std::vector<Case> cases;
    for (const char* form : {"direct", "transposed", "exact"})
        for (bool interleaved : {true, false})
            for (size_t channels : {1, 2, 3})
                for (size_t sections : sectionCounts)
                    if (only.empty() || only == form)
                    cases.push_back({form, channels, sections, interleaved});
    // Sized for the widest case, three channels; narrower ones use the front of the same buffers,
    // so a case with more channels needs larger ones.
    std::vector<double> x(3 * rows), y(3 * rows, 0.0);
    std::mt19937_64 random(1);
    std::normal_distribution<double> normal;
    for (double& v : x)
        v = normal(random);
    std::vector<std::vector<double>> times(cases.size());
    // Rounds are the outer loop so that a slow spell of the machine is spread over the cases
    // instead of falling on one.
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < cases.size(); ++i)
            times[i].push_back(secondsOf(cases[i], rows, x, y));
    std::printf("%-11s %-11s %2s %2s %10s\n", "form", "layout", "C", "L", "ns/smp·sec");
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<double>& t = times[i];
        std::sort(t.begin(), t.end());
        const Case& c = cases[i];
        // With 10^6 rows, 3 channels and 4 sections, a median of 0.012 s prints as 1.000.
        std::printf("%-11s %-11s %2zu %2zu %10.3f\n", c.form,
                    c.interleaved ? "interleaved" : "planar", c.channels, c.sections,
                    t[t.size() / 2] * 1e9 / double(rows * c.channels * c.sections));
    }
}
