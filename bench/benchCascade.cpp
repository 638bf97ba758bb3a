// Times every kernel beside the plain loop it must match (and, for one column, beside the kernels'
// baseline SSE2 path), and kelFunction end to end through the stand-in host beside the bare kernel
// writing into a result array made afresh, at 2^20 rows; prints a table of the ratios at the end,
// with each kernel's time against the limit the machine sets it (machineLimits.h).
// Extra arguments go to Google Benchmark (for example --benchmark_filter=real/ or
// --benchmark_repetitions=9).
#include <benchmark/benchmark.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kelHostApi.h"
#include "kernels/cascade.h"
#include "kernels/dispatch/filter.h"
#include "kernels/dispatch/kernelPaths.h"
#include "machineLimits.h"
#include "ratioTable.h"
#include "roundArguments.h"
#include "tests/randomCascades.h"
#include "tests/referenceCascade.h"
#include "tests/referenceSosfilt.h"
#include "workload.h"

namespace {

constexpr size_t benchRows = size_t(1) << 20, laneRows = size_t(1) << 16;
constexpr size_t maxSections = 32;

// Result planes shared by every case, touched once so that no case pays for first-touch faults.
// Each imaginary plane starts half a page into its vector, as the stand-in host's do: planes at
// the same offset within their pages can make the kernels that write both up to 1.8 times slower.
struct Outputs {
    static constexpr size_t imaginaryLead = 256;
    std::vector<double> re, imBlock, checkRe, checkImBlock;
    double* im;
    double* checkIm;
    explicit Outputs(size_t n)
        : re(n, 1.0), imBlock(n + imaginaryLead, 1.0), checkRe(n, 1.0),
          checkImBlock(n + imaginaryLead, 1.0), im(imBlock.data() + imaginaryLead),
          checkIm(checkImBlock.data() + imaginaryLead)
    {
    }
};

Outputs& outputs()
{
    static Outputs planes(benchRows * 8);
    return planes;
}

const Workload& workloadOf(const BenchCase& c)
{
    if (c.kind == "subnormal") {
        static std::vector<Workload> made;
        for (const Workload& w : made)
            if (w.sections.size() == 5 * c.sections)
                return w;
        made.push_back(subnormalWorkload(c.rows, c.sections));
        return made.back();
    }
    return randomWorkload(c.rows, c.columns, maxSections);
}

// The module's kernels on the baseline path, as kernels/cascade.cpp runs them on the path the
// dispatcher picks.
void baselineReal(const double* x, double* y, const double* sections, size_t stateCount,
                  size_t columns, size_t rows, size_t sectionCount)
{
    std::vector<double> state(stateCount, 0.0);
    baseline::filterReal<DirectForm>(sections, sectionCount, x, y, rows, columns, 1,
                                 ptrdiff_t(rows), state.data());
}
void baselineSplit(const double* xRe, const double* xIm, double* yRe, double* yIm,
                   const double* sections, size_t stateCount, size_t columns, size_t rows,
                   size_t sectionCount)
{
    std::vector<double> state(2 * stateCount, 0.0);
    baseline::filterSplit<DirectForm>(sections, sectionCount, xRe, xIm, yRe, yIm, rows, columns, 1,
                                  ptrdiff_t(rows), state.data());
}
void baselineComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                     const double* sectionsRe, const double* sectionsIm, bool dataIsComplex,
                     size_t stateCount, size_t columns, size_t rows, size_t sectionCount)
{
    std::vector<double> state(2 * stateCount, 0.0);
    baseline::filterComplex<DirectForm>(sectionsRe, sectionsIm, sectionCount, xRe,
                                    dataIsComplex ? xIm : nullptr, yRe, yIm, rows, columns, 1,
                                    ptrdiff_t(rows), state.data());
}

// The inner kernels in scipy's transposed form from a zero state, column-major, as the module's
// kernels run the direct form.
void transposedRun(const BenchCase& c, const Workload& w, double* yRe, double* yIm)
{
    const size_t R = c.rows, C = c.columns, L = c.sections;
    std::vector<double> state(4 * L * C, 0.0);
    const std::vector<double> sections = transposedLayout(w.sections),
                              sectionsRe = transposedLayout(w.sectionsRe),
                              sectionsIm = transposedLayout(w.sectionsIm);
    if (c.kind == "real" || c.kind == "subnormal")
        filterReal<TransposedForm>(sections.data(), L, w.xRe.data(), yRe, R, C, 1,
                                   ptrdiff_t(R), state.data());
    else if (c.kind == "split")
        filterSplit<TransposedForm>(sections.data(), L, w.xRe.data(), w.xIm.data(), yRe, yIm, R,
                                    C, 1, ptrdiff_t(R), state.data());
    else
        filterComplex<TransposedForm>(sectionsRe.data(), sectionsIm.data(), L, w.xRe.data(),
                                      w.xIm.data(), yRe, yIm, R, C, 1, ptrdiff_t(R),
                                      state.data());
}

// scipy's loop as its users read it, the transposed form's yardstick.
void transposedPlain(const BenchCase& c, const Workload& w, double* yRe, double* yIm)
{
    namespace scipy = referenceSosfilt;
    const size_t R = c.rows, C = c.columns, L = c.sections;
    std::vector<double> state(4 * L * C, 0.0);
    const bool complexSections = c.kind == "complex";
    const std::vector<double> sections(complexSections ? w.sectionsRe.begin() : w.sections.begin(),
                                       (complexSections ? w.sectionsRe.begin()
                                                        : w.sections.begin()) +
                                           ptrdiff_t(5 * L));
    const std::vector<double> rowsRe = scipy::rowsOf(sections);
    if (c.kind == "real" || c.kind == "subnormal")
        scipy::realFrom(w.xRe.data(), yRe, rowsRe.data(), C, R, L, state.data());
    else if (c.kind == "split")
        scipy::splitFrom(w.xRe.data(), w.xIm.data(), yRe, yIm, rowsRe.data(), C, R, L,
                         state.data());
    else {
        const std::vector<double> rowsIm = scipy::rowsOf(
            std::vector<double>(w.sectionsIm.begin(), w.sectionsIm.begin() + ptrdiff_t(5 * L)),
            0.0);
        scipy::complexFrom(w.xRe.data(), w.xIm.data(), yRe, yIm, rowsRe.data(), rowsIm.data(), C,
                           R, L, state.data());
    }
}

// One run for case c by way of: the module's kernels as the gateway calls them ("kernel"), their
// baseline instruction-set path ("sse2"), the kernels called for one column at a time, every
// column with its sections in lanes, as they ran before columns went into lanes ("byColumn"), or
// the plain loop ("plain").
void runKernel(const BenchCase& c, const Workload& w, double* yRe, double* yIm,
               const std::string& way)
{
    const size_t R = c.rows, C = c.columns, L = c.sections, stateCount = 2 * L * C;
    if (way == "transposed" || way == "transposedPlain") {
        (way == "transposed" ? transposedRun : transposedPlain)(c, w, yRe, yIm);
        return;
    }
    if (way == "byColumn") {
        for (size_t j = 0; j < C; ++j) {
            const size_t at = j * R;
            if (c.kind == "real" || c.kind == "subnormal")
                cascadeReal(w.xRe.data() + at, yRe + at, w.sections.data(), 2 * L, 1, R, L);
            else if (c.kind == "split")
                cascadeSplit(w.xRe.data() + at, w.xIm.data() + at, yRe + at, yIm + at,
                             w.sections.data(), 2 * L, 1, R, L);
            else
                cascadeComplex(w.xRe.data() + at, w.xIm.data() + at, yRe + at, yIm + at,
                               w.sectionsRe.data(), w.sectionsIm.data(), true, 2 * L, 1, R, L);
        }
        return;
    }
    if (c.kind == "real" || c.kind == "subnormal") {
        if (way == "plain")
            reference::cascadeReal(w.xRe.data(), yRe, w.sections.data(), C, R, L);
        else
            (way == "sse2" ? baselineReal : cascadeReal)(w.xRe.data(), yRe, w.sections.data(),
                                                        stateCount, C, R, L);
    } else if (c.kind == "split") {
        if (way == "plain")
            reference::cascadeSplit(w.xRe.data(), w.xIm.data(), yRe, yIm, w.sections.data(), C,
                                    R, L);
        else
            (way == "sse2" ? baselineSplit : cascadeSplit)(w.xRe.data(), w.xIm.data(), yRe, yIm,
                                                          w.sections.data(), stateCount, C, R, L);
    } else {
        if (way == "plain")
            reference::cascadeComplex(w.xRe.data(), w.xIm.data(), yRe, yIm, w.sectionsRe.data(),
                                      w.sectionsIm.data(), C, R, L);
        else
            (way == "sse2" ? baselineComplex : cascadeComplex)(
                w.xRe.data(), w.xIm.data(), yRe, yIm, w.sectionsRe.data(), w.sectionsIm.data(),
                true, stateCount, C, R, L);
    }
}

// The module's kernel must give the plain loop's bits; checked once per shape.
bool matchesPlainLoop(const BenchCase& c, const Workload& w)
{
    static std::set<std::string> checked;
    if (checked.count(c.name()))
        return true;
    Outputs& out = outputs();
    const size_t bytes = c.rows * c.columns * sizeof(double);
    runKernel(c, w, out.re.data(), out.im, c.way);
    runKernel(c, w, out.checkRe.data(), out.checkIm,
              c.way == "transposed" ? "transposedPlain" : "plain");
    const bool complexResult = c.kind == "split" || c.kind == "complex";
    const bool same = std::memcmp(out.re.data(), out.checkRe.data(), bytes) == 0 &&
                      (!complexResult || std::memcmp(out.im, out.checkIm, bytes) == 0);
    if (same)
        checked.insert(c.name());
    return same;
}

const kelModule* module()
{
    static kelModule* opened = [] {
        char reason[512] = "";
        kelModule* m = kelOpenModule(TARQUEN_MODULE_PATH, reason, sizeof reason);
        if (!m)
            std::fprintf(stderr, "cannot load the module: %s\n", reason);
        return m;
    }();
    return opened;
}

krArray* makeArray(size_t rows, size_t columns, const double* re, const double* im)
{
    krArray* array = krCreateDoubleMatrix_730(rows, columns, im ? 1 : 0);
    std::memcpy(krGetPr(array), re, rows * columns * sizeof(double));
    if (im)
        std::memcpy(krGetPi(array), im, rows * columns * sizeof(double));
    return array;
}

void runThroughHost(benchmark::State& state, const BenchCase& c, const Workload& w)
{
    if (!module()) {
        state.SkipWithError("cannot load the module");
        return;
    }
    const bool complexSections = c.kind == "complex";
    const bool complexData = c.kind != "real";
    krArray* sections = makeArray(5, c.sections, complexSections ? w.sectionsRe.data()
                                                                 : w.sections.data(),
                                  complexSections ? w.sectionsIm.data() : nullptr);
    krArray* data = makeArray(c.rows, c.columns, w.xRe.data(), complexData ? w.xIm.data() : nullptr);
    const krArray* arguments[2] = {sections, data};
    for (auto _ : state) {
        krArray* results[1] = {nullptr};
        kelOutcome outcome;
        if (!kelCall(module(), 1, results, 2, arguments, &outcome)) {
            state.SkipWithError(outcome.message);
            break;
        }
        state.PauseTiming();
        krDestroyArray(results[0]);
        state.ResumeTiming();
    }
    krDestroyArray(sections);
    krDestroyArray(data);
}

// The kernel into a result array that the host makes afresh for every call, as kelFunction's
// result is: what kelFunction costs beyond this is the gateway's own.
void runIntoFreshArray(benchmark::State& state, const BenchCase& c, const Workload& w)
{
    const bool complexResult = c.kind == "split" || c.kind == "complex";
    for (auto _ : state) {
        krArray* result = krCreateDoubleMatrix_730(c.rows, c.columns, complexResult ? 1 : 0);
        runKernel(c, w, krGetPr(result), complexResult ? krGetPi(result) : nullptr, "kernel");
        state.PauseTiming();
        krDestroyArray(result);
        state.ResumeTiming();
    }
}

void runCase(benchmark::State& state, const BenchCase& c)
{
    const Workload& w = workloadOf(c);
    if ((c.way == "kernel" || c.way == "sse2" || c.way == "byColumn" || c.way == "transposed") &&
        !matchesPlainLoop(c, w)) {
        state.SkipWithError("kernel result differs from the plain loop");
        return;
    }
    if (c.way == "kelFunction") {
        runThroughHost(state, c, w);
    } else if (c.way == "fresh") {
        runIntoFreshArray(state, c, w);
    } else {
        Outputs& out = outputs();
        for (auto _ : state) {
            runKernel(c, w, out.re.data(), out.im, c.way);
            benchmark::ClobberMemory();
        }
    }
    const double samples = double(c.rows * c.columns);
    state.SetItemsProcessed(int64_t(samples) * state.iterations());
    state.counters["t/(sample*section)"] = benchmark::Counter(
        samples * double(c.sections),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<BenchCase> allCases()
{
    std::vector<BenchCase> cases;
    for (const char* kind : {"real", "split", "complex"})
        for (size_t C : {1, 8})
            for (size_t L : {1, 2, 4, 6, 8, 12, 16, 32})
                for (const char* way :
                     {"kernel", "plain", "sse2", "kelFunction", "fresh", "transposed"})
                    // Eight columns without the baseline path, at powers of two up to 16.
                    if (C == 1 || (std::strcmp(way, "sse2") != 0 && (L & (L - 1)) == 0 && L <= 16))
                        cases.push_back({kind, way, benchRows, C, L});
    for (size_t L : {1, 4})
        for (const char* way : {"kernel", "plain"})
            cases.push_back({"subnormal", way, benchRows, 1, L});
    // Many columns, few sections, at 2^16 rows: the kernels beside themselves one column at a
    // time.
    for (const char* kind : {"real", "split", "complex"})
        for (size_t C : {1, 4, 8, 64})
            for (size_t L : {1, 2, 4, 8, 16})
                for (const char* way : {"kernel", "byColumn", "transposed"})
                    cases.push_back({kind, way, laneRows, C, L});
    return cases;
}

} // namespace

int main(int argc, char** argv)
{
    RoundArguments arguments(argc, argv, 5);

    const std::vector<BenchCase> cases = allCases();
    for (const BenchCase& c : cases)
        benchmark::RegisterBenchmark(c.name().c_str(),
                                     [c](benchmark::State& state) { runCase(state, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(*arguments.count(), arguments.values()))
        return 1;
    // The machine's limits first, while nothing else of this run competes for the core.
    std::vector<size_t> planeSizes;
    for (const BenchCase& c : cases)
        planeSizes.push_back(c.rows * c.columns);
    RatioTableReporter reporter(cases, measureMachineLimits(planeSizes));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
