// Where the column-lane kernels are faster than the same inner kernel taking the columns one at a
// time: for each kind, layout, row count and section count, both over the same 64 columns, side
// by side in one process (each round both ways in turn; the median of the rounds' ratios).
// Prints one table per kind and layout: the ratio column-at-a-time time / lanes time (> 1: lanes
// faster) and, for each row count, the most sections up to which the lanes won at every count.
//
// With --ns, each ratio is followed by the medians of the two ways' times, in ns a sample and
// section: (column at a time / lanes).
//
// Exits with 1 if the two ways ever give different bits.
//
//     laneCrossover [--path NAME] [--form direct|transposed] [--rounds N]
//                   [--kind real|split|complex] [--rows R,R,...] [--sections L,L,...] [--ns]
//
// NAME is one of the machine's kernel paths (kernelPaths.h); without --path, the last one the
// processor can run, the widest.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernels/dispatch/kernelPaths.h"
#include "tests/randomCascades.h"
#include "workload.h"

namespace {

constexpr size_t columns = 64, maxSections = 16;

// The kernels of one path and form that the benchmark calls.
struct Path {
    decltype(&baseline::filterReal<DirectForm>) filterReal;
    decltype(&baseline::filterSplit<DirectForm>) filterSplit;
    decltype(&baseline::filterComplex<DirectForm>) filterComplex;
    decltype(&baseline::laneCascadeReal<DirectForm>) laneReal;
    decltype(&baseline::laneCascadeSplit<DirectForm>) laneSplit;
    decltype(&baseline::laneCascadeComplex<DirectForm>) laneComplex;
};
// Path number `index` of kernelPaths, its lane kernels from the path's own namespace.
template <class Form>
Path pathOf(size_t index)
{
#define TARQUEN_LANE_PATH(isa, usable)                                                            \
    Path{isa::filterReal<Form>,      isa::filterSplit<Form>,      isa::filterComplex<Form>,       \
         isa::laneCascadeReal<Form>, isa::laneCascadeSplit<Form>, isa::laneCascadeComplex<Form>},
    const Path paths[pathCount] = {TARQUEN_FOR_EACH_PATH(TARQUEN_LANE_PATH)};
#undef TARQUEN_LANE_PATH
    return paths[index];
}

struct Case {
    std::string kind;
    bool rowsAdjacent; // row-major data (columnStride 1), else column-major (rowStride 1)
    size_t rows, sections;
};

struct Buffers {
    std::vector<double> yRe, yIm, state;
};

// One call over all the columns, by the lanes or one column at a time; the state starts at zero.
void run(const Path& p, const Case& c, const Workload& w, Buffers& b, bool lanes)
{
    const size_t R = c.rows, L = c.sections, C = columns;
    const ptrdiff_t rs = c.rowsAdjacent ? ptrdiff_t(C) : 1;
    const ptrdiff_t cs = c.rowsAdjacent ? 1 : ptrdiff_t(R);
    const size_t half = 2 * L * C;
    std::memset(b.state.data(), 0, 2 * half * sizeof(double));
    double* s = b.state.data();
    const double *xRe = w.xRe.data(), *xIm = w.xIm.data();
    double *yRe = b.yRe.data(), *yIm = b.yIm.data();
    if (lanes) {
        if (c.kind == "real")
            p.laneReal(w.sections.data(), L, xRe, yRe, R, C, rs, cs, s);
        else if (c.kind == "split")
            p.laneSplit(w.sections.data(), L, xRe, xIm, yRe, yIm, R, C, rs, cs, s, s + half);
        else
            p.laneComplex(w.sectionsRe.data(), w.sectionsIm.data(), L, xRe, xIm, yRe, yIm, R, C,
                          rs, cs, s, s + half);
        return;
    }
    // As the inner kernels walk columns that are not in lanes: strided columns a tile of 4096
    // rows at a time, every column's piece of a tile before the next tile, the state carried.
    const size_t tile = c.rowsAdjacent ? 4096 : R;
    for (size_t first = 0; first < R; first += tile) {
        const size_t n = std::min(tile, R - first);
        for (size_t j = 0; j < C; ++j) {
            const ptrdiff_t at = ptrdiff_t(j) * cs + ptrdiff_t(first) * rs;
            double* sj = s + 4 * L * j; // both halves of one column's state
            if (c.kind == "real")
                p.filterReal(w.sections.data(), L, xRe + at, yRe + at, n, 1, rs, cs, sj);
            else if (c.kind == "split")
                p.filterSplit(w.sections.data(), L, xRe + at, xIm + at, yRe + at, yIm + at, n,
                              1, rs, cs, sj);
            else
                p.filterComplex(w.sectionsRe.data(), w.sectionsIm.data(), L, xRe + at,
                                xIm + at, yRe + at, yIm + at, n, 1, rs, cs, sj);
        }
    }
}

// Seconds per call: as many calls as fill half a millisecond, timed together.
double secondsPerCall(const Path& p, const Case& c, const Workload& w, Buffers& b, bool lanes)
{
    using Clock = std::chrono::steady_clock;
    size_t calls = 1;
    for (;;) {
        const auto start = Clock::now();
        for (size_t i = 0; i < calls; ++i)
            run(p, c, w, b, lanes);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > 5e-4 || calls > (size_t(1) << 20))
            return seconds / double(calls);
        calls *= seconds < 2e-4 ? 10 : 2;
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The positive whole numbers of a comma-separated list; none if the text is anything else.
std::vector<size_t> parseList(const char* text)
{
    std::vector<size_t> values;
    for (const char* p = text;; p += 1) {
        if (*p < '0' || *p > '9')
            return {};
        char* end;
        const unsigned long long value = std::strtoull(p, &end, 10);
        if (value == 0 || (*end != ',' && *end != '\0'))
            return {};
        values.push_back(value);
        if (*end == '\0')
            return values;
        p = end;
    }
}

// Whether a list of section counts is not empty and none is more than the workload holds.
bool fewSections(const std::vector<size_t>& counts)
{
    return !counts.empty() && *std::max_element(counts.begin(), counts.end()) <= maxSections;
}

// The index in kernelPaths of the path named, or of the last usable one for an empty name;
// pathCount if there is none such.
size_t pathNamed(const std::string& name)
{
    for (size_t i = pathCount; i-- > 0;) {
        const KernelPath<DirectForm>& p = kernelPaths<DirectForm>[i];
        if (name.empty() ? p.usable() : name == p.name)
            return i;
    }
    return pathCount;
}

} // namespace

int main(int argc, char** argv)
try {
    std::string pathName;
    std::string form = "direct";
    int rounds = 9;
    bool times = false;
    std::vector<size_t> sectionCounts{1, 2, 3, 4, 5, 6, 8, 10, 12, 16};
    std::vector<std::string> kinds{"real", "split", "complex"};
    std::vector<size_t> rowCounts{8, 16, 32, 64, 128, 256, 1024, 4096, 65536};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--path" && i + 1 < argc)
            pathName = argv[++i];
        else if (a == "--form" && i + 1 < argc && (argv[i + 1] == std::string("direct") ||
                                                   argv[i + 1] == std::string("transposed")))
            form = argv[++i];
        else if (a == "--rounds" && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            rounds = std::atoi(argv[++i]);
        else if (a == "--kind" && i + 1 < argc &&
                 (argv[i + 1] == std::string("real") || argv[i + 1] == std::string("split") ||
                  argv[i + 1] == std::string("complex")))
            kinds = {argv[++i]};
        else if (a == "--rows" && i + 1 < argc && !parseList(argv[i + 1]).empty())
            rowCounts = parseList(argv[++i]);
        else if (a == "--sections" && i + 1 < argc && fewSections(parseList(argv[i + 1])))
            sectionCounts = parseList(argv[++i]);
        else if (a == "--ns")
            times = true;
        else {
            std::fprintf(stderr, "usage: laneCrossover [--path NAME] [--form direct|transposed] "
                                 "[--rounds N] [--kind KIND] [--rows R,R,...] "
                                 "[--sections L,L,...] [--ns]\n");
            return 2;
        }
    }
    const size_t index = pathNamed(pathName);
    if (index == pathCount) {
        std::fprintf(stderr, "laneCrossover: no kernel path named %s; this machine's are",
                     pathName.c_str());
        for (const KernelPath<DirectForm>& p : kernelPaths<DirectForm>)
            std::fprintf(stderr, " %s", p.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const char* name = kernelPaths<DirectForm>[index].name;
    if (!kernelPaths<DirectForm>[index].usable()) {
        std::fprintf(stderr, "laneCrossover: this processor cannot run the %s path\n", name);
        return 1;
    }
    const Path path = form == "direct" ? pathOf<DirectForm>(index) : pathOf<TransposedForm>(index);
    std::printf("%s path, %s form, %zu columns, medians of %d rounds; column at a time / lanes\n",
                name, form.c_str(), columns, rounds);
    bool allSame = true;
    for (const std::string& kind : kinds)
        for (bool rowsAdjacent : {true, false}) {
            std::printf("\n%s, %s\n\n| rows |", kind.c_str(),
                        rowsAdjacent ? "rows adjacent (row-major)"
                                     : "columns adjacent (column-major)");
            for (size_t L : sectionCounts)
                std::printf(" L = %zu |", L);
            std::printf(" lanes up to |\n|---|");
            for (size_t i = 0; i <= sectionCounts.size(); ++i)
                std::printf("---|");
            std::printf("\n");
            for (size_t R : rowCounts) {
                // The transposed form takes a1 and a2 themselves, the direct form their negatives.
                Workload w = randomWorkload(R, columns, maxSections);
                if (form != "direct")
                    for (std::vector<double>* s : {&w.sections, &w.sectionsRe, &w.sectionsIm})
                        *s = transposedLayout(*s);
                Buffers b{std::vector<double>(R * columns), std::vector<double>(R * columns),
                          std::vector<double>(4 * maxSections * columns)};
                Buffers check = b;
                std::printf("| %zu |", R);
                size_t upTo = 0;
                bool lost = false;
                for (size_t L : sectionCounts) {
                    const Case c{kind, rowsAdjacent, R, L};
                    run(path, c, w, b, true);
                    run(path, c, w, check, false);
                    const bool same = b.yRe == check.yRe && b.yIm == check.yIm;
                    allSame = allSame && same;
                    // The ratio of each round's two times, side by side, so that a slow spell
                    // of the shared machine falls on both.
                    std::vector<double> ratios, laneSeconds, columnSeconds;
                    for (int r = 0; r < rounds; ++r) {
                        const bool lanesFirst = r % 2 == 0;
                        const double first = secondsPerCall(path, c, w, b, lanesFirst);
                        const double second = secondsPerCall(path, c, w, b, !lanesFirst);
                        ratios.push_back(lanesFirst ? second / first : first / second);
                        laneSeconds.push_back(lanesFirst ? first : second);
                        columnSeconds.push_back(lanesFirst ? second : first);
                    }
                    const double ratio = median(ratios);
                    std::printf(" %.2f%s", ratio, same ? "" : " (bits differ!)");
                    if (times) {
                        const double perSample = 1e9 / double(R * columns * L);
                        std::printf(" (%.3f / %.3f)", median(columnSeconds) * perSample,
                                    median(laneSeconds) * perSample);
                    }
                    std::printf(" |");
                    std::fflush(stdout);
                    if (ratio > 1 && !lost)
                        upTo = L;
                    else
                        lost = true;
                }
                std::printf(" %zu |\n", upTo);
            }
        }
    return allSame ? 0 : 1;
} catch (const std::bad_alloc&) {
    std::fprintf(stderr, "laneCrossover: not enough memory for these row counts\n");
    return 1;
}
