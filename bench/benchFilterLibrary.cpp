// The C library through its public entry points, at 2^20 rows: one call beside the same data in
// calls of 4096 rows with the state carried, and row-major (interleaved) data filtered in place
// of their strides beside the copy that a column-major-only call would need (transpose into a
// scratch buffer, filter it, transpose back); and the same in scipy's transposed form through
// tarquenSosfilt* (cases named sosfilt-KIND) beside the direct form's tarquenFilter*. Prints the
// medians' ratios at the end. And real-time audio: stereo blocks of 64 interleaved frames, the
// state carried from call to call, through tarquenSosfiltReal, beside the same frames in one call
// and beside a plain loop of scipy's arithmetic over the same blocks (cases stereo64/...).
// Extra arguments go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <tarquen/filter.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "roundArguments.h"
#include "workload.h"

namespace {

constexpr size_t benchRows = size_t(1) << 20;
constexpr size_t maxSections = 32;
constexpr size_t pieceRows = 4096;

// way: "oneCall", "pieces" (calls of pieceRows rows), "rowMajor" (the strides of interleaved
// data), "transposed" (interleaved data copied to column-major and back around one call).
struct FilterCase {
    std::string kind, way;
    size_t columns, sections;
    bool sosfilt; // tarquenSosfilt* on scipy's rows rather than tarquenFilter*
    std::string name() const
    {
        return (sosfilt ? "sosfilt-" : "") + kind + "/" + way + "/C:" + std::to_string(columns) +
               "/L:" + std::to_string(sections);
    }
};

// The workload's sections (c0 .. c4) = (−a1, −a2, b0, b1, b2) as scipy's rows; a0 is 1 for the
// real plane and 0 for an imaginary one.
std::vector<double> rowsOf(const std::vector<double>& sections, double a0)
{
    std::vector<double> rows;
    for (size_t k = 0; k < sections.size() / 5; ++k) {
        const double* c = &sections[5 * k];
        for (double v : {c[2], c[3], c[4], a0, -c[0], -c[1]})
            rows.push_back(v);
    }
    return rows;
}

struct Planes {
    std::vector<double> re, im;
    explicit Planes(size_t n) : re(n, 1.0), im(n, 1.0) {}
};

// rows × columns of the caller's layout through the library from `state`.
int filterOnce(const FilterCase& c, const Workload& w, const double* xRe, const double* xIm,
               double* yRe, double* yIm, size_t rows, ptrdiff_t rowStride,
               ptrdiff_t columnStride, double* state)
{
    const size_t L = c.sections, C = c.columns;
    if (c.sosfilt) {
        const std::vector<double> sos = rowsOf(w.sections, 1.0),
                                         sosRe = rowsOf(w.sectionsRe, 1.0),
                                         sosIm = rowsOf(w.sectionsIm, 0.0);
        if (c.kind == "real")
            return tarquenSosfiltReal(sos.data(), L, xRe, yRe, rows, C, rowStride, columnStride,
                                      state);
        if (c.kind == "split")
            return tarquenSosfiltSplit(sos.data(), L, xRe, xIm, yRe, yIm, rows, C, rowStride,
                                       columnStride, state);
        return tarquenSosfiltComplex(sosRe.data(), sosIm.data(), L, xRe, xIm, yRe, yIm, rows, C,
                                     rowStride, columnStride, state);
    }
    if (c.kind == "real")
        return tarquenFilterReal(w.sections.data(), L, xRe, yRe, rows, C, rowStride,
                                 columnStride, state);
    if (c.kind == "split")
        return tarquenFilterSplit(w.sections.data(), L, xRe, xIm, yRe, yIm, rows, C, rowStride,
                                  columnStride, state);
    return tarquenFilterComplex(w.sectionsRe.data(), w.sectionsIm.data(), L, xRe, xIm, yRe, yIm,
                                rows, C, rowStride, columnStride, state);
}

// from, rows × columns with the strides (fromRow, fromColumn), into to with (toRow, toColumn).
void copyLayout(const double* from, double* to, size_t rows, size_t columns, size_t fromRow,
                size_t fromColumn, size_t toRow, size_t toColumn)
{
    for (size_t r = 0; r < rows; ++r)
        for (size_t j = 0; j < columns; ++j)
            to[r * toRow + j * toColumn] = from[r * fromRow + j * fromColumn];
}

void runCase(benchmark::State& s, const FilterCase& c)
{
    const Workload& w = randomWorkload(benchRows, c.columns, maxSections);
    const size_t R = benchRows, C = c.columns, n = R * C;
    const bool twoPlanes = c.kind != "real";
    std::vector<double> state((twoPlanes ? 4 : 2) * c.sections * C);
    static Planes out(benchRows * 8), scratch(benchRows * 8), interleaved(benchRows * 8);
    // The workload's columns as row-major data for the strided ways.
    if (c.way == "rowMajor" || c.way == "transposed") {
        copyLayout(w.xRe.data(), interleaved.re.data(), R, C, 1, R, C, 1);
        copyLayout(w.xIm.data(), interleaved.im.data(), R, C, 1, R, C, 1);
    }
    const double* im = twoPlanes ? w.xIm.data() : nullptr;
    int code = 0;
    for (auto _ : s) {
        std::fill(state.begin(), state.end(), 0.0);
        if (c.way == "oneCall") {
            code |= filterOnce(c, w, w.xRe.data(), im, out.re.data(), out.im.data(), R, 1,
                               ptrdiff_t(R), state.data());
        } else if (c.way == "pieces") {
            for (size_t first = 0; first < R; first += pieceRows)
                code |= filterOnce(c, w, w.xRe.data() + first, im ? im + first : nullptr,
                                   out.re.data() + first, out.im.data() + first,
                                   std::min(pieceRows, R - first), 1, ptrdiff_t(R),
                                   state.data());
        } else if (c.way == "rowMajor") {
            code |= filterOnce(c, w, interleaved.re.data(), twoPlanes ? interleaved.im.data() : nullptr,
                               out.re.data(), out.im.data(), R, ptrdiff_t(C), 1, state.data());
        } else {
            copyLayout(interleaved.re.data(), scratch.re.data(), R, C, C, 1, 1, R);
            if (twoPlanes)
                copyLayout(interleaved.im.data(), scratch.im.data(), R, C, C, 1, 1, R);
            code |= filterOnce(c, w, scratch.re.data(), twoPlanes ? scratch.im.data() : nullptr,
                               scratch.re.data(), scratch.im.data(), R, 1, ptrdiff_t(R),
                               state.data());
            copyLayout(scratch.re.data(), out.re.data(), R, C, 1, R, C, 1);
            if (c.kind != "real")
                copyLayout(scratch.im.data(), out.im.data(), R, C, 1, R, C, 1);
        }
        benchmark::ClobberMemory();
    }
    if (code)
        s.SkipWithError(tarquenErrorText(code));
    s.SetItemsProcessed(int64_t(n) * s.iterations());
}

constexpr size_t stereoFrames = size_t(1) << 16, stereoBlock = 64, stereoChannels = 2;

// A plain loop of the transposed form in scipy's order of operations, the bits
// tarquenSosfiltReal gives: interleaved frames, every channel of a frame through the sections, the
// state in the library's layout (channel j's sections at 2·L·j).
void plainSosfilt(const double* sos, size_t L, const double* x, double* y, size_t frames,
                  size_t channels, double* zi)
{
    for (size_t i = 0; i < frames; ++i)
        for (size_t j = 0; j < channels; ++j) {
            double v = x[i * channels + j];
            double* z = zi + 2 * L * j;
            for (size_t k = 0; k < L; ++k) {
                const double* row = sos + 6 * k;
                const double out = row[0] * v + z[2 * k];
                z[2 * k] = (row[1] * v - row[4] * out) + z[2 * k + 1];
                z[2 * k + 1] = row[2] * v - row[5] * out;
                v = out;
            }
            y[i * channels + j] = v;
        }
}

// way: "blocks" (calls of 64 frames), "oneCall" (all the frames in one call), "plainLoop"
// (plainSosfilt over the blocks).
void runStereo(benchmark::State& s, const std::string& way, size_t L)
{
    const Workload& w = randomWorkload(stereoFrames, stereoChannels, maxSections);
    const std::vector<double> sos = rowsOf(w.sections, 1.0);
    const size_t C = stereoChannels, n = stereoFrames * C;
    std::vector<double> x(n), y(n), check(n), state(2 * L * C);
    copyLayout(w.xRe.data(), x.data(), stereoFrames, C, 1, stereoFrames, C, 1);
    const bool oneCall = way == "oneCall", blocks = way == "blocks";
    auto filterAll = [&](double* out) {
        int code = 0;
        std::fill(state.begin(), state.end(), 0.0);
        if (oneCall)
            return tarquenSosfiltReal(sos.data(), L, x.data(), out, stereoFrames, C,
                                      ptrdiff_t(C), 1, state.data());
        for (size_t first = 0; first < stereoFrames; first += stereoBlock) {
            const double* in = x.data() + first * C;
            if (blocks)
                code |= tarquenSosfiltReal(sos.data(), L, in, out + first * C, stereoBlock, C,
                                           ptrdiff_t(C), 1, state.data());
            else
                plainSosfilt(sos.data(), L, in, out + first * C, stereoBlock, C, state.data());
        }
        return code;
    };
    // Every way gives the library's bits.
    int code = 0;
    state.assign(state.size(), 0.0);
    code |= tarquenSosfiltReal(sos.data(), L, x.data(), check.data(), stereoFrames, C,
                               ptrdiff_t(C), 1, state.data());
    code |= filterAll(y.data());
    if (std::memcmp(y.data(), check.data(), n * sizeof(double)) != 0) {
        s.SkipWithError("not the bits of one library call");
        return;
    }
    for (auto _ : s) {
        code |= filterAll(y.data());
        benchmark::ClobberMemory();
    }
    if (code)
        s.SkipWithError(tarquenErrorText(code));
    s.SetItemsProcessed(int64_t(n) * s.iterations());
}

// The console's lines, then each pair's ratio of medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %12s %8s\n", "case", "way", "against", "ratio");
        for (const auto& [name, times] : seconds_) {
            // scipy's transposed form against the direct form, the same call otherwise.
            if (name.rfind("sosfilt-", 0) == 0 && seconds_.count(name.substr(8)))
                std::printf("%-36s %12s %12s %8.3f\n", name.substr(8).c_str(), "sosfilt",
                            "filter", median(times) / median(seconds_.at(name.substr(8))));
            for (const auto& [way, against] : {std::pair<const char*, const char*>{"/pieces/", "/oneCall/"},
                                               {"/rowMajor/", "/transposed/"},
                                               {"/blocks/", "/oneCall/"},
                                               {"/plainLoop/", "/blocks/"}}) {
                const size_t at = name.find(way);
                if (at == std::string::npos)
                    continue;
                std::string other = name;
                other.replace(at, std::strlen(way), against);
                if (!seconds_.count(other))
                    continue;
                std::string shape = name;
                shape.erase(at, std::strlen(way) - 1);
                std::printf("%-36s %12s %12s %8.3f\n", shape.c_str(), way, against,
                            median(times) / median(seconds_.at(other)));
            }
        }
    }

private:
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    }
    std::map<std::string, std::vector<double>> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    RoundArguments arguments(argc, argv, 7);

    for (const char* kind : {"real", "split", "complex"})
        for (size_t C : {1, 8})
            for (size_t L : {1, 4, 16})
                for (const char* way : {"oneCall", "pieces", "rowMajor", "transposed"}) {
                    if (C == 1 && (std::strcmp(way, "rowMajor") == 0 ||
                                   std::strcmp(way, "transposed") == 0))
                        continue; // one column has one layout
                    for (bool sosfilt : {false, true}) {
                        const FilterCase c{kind, way, C, L, sosfilt};
                        benchmark::RegisterBenchmark(c.name().c_str(),
                                                     [c](benchmark::State& s) { runCase(s, c); })
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime();
                    }
                }
    for (size_t L : {1, 2, 4, 8})
        for (const char* way : {"blocks", "oneCall", "plainLoop"}) {
            const std::string name = std::string("stereo64/") + way + "/C:2/L:" + std::to_string(L);
            benchmark::RegisterBenchmark(name.c_str(), [way = std::string(way), L](
                                                           benchmark::State& s) { runStereo(s, way, L); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    benchmark::Initialize(arguments.count(), arguments.values());
    if (benchmark::ReportUnrecognizedArguments(*arguments.count(), arguments.values()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
