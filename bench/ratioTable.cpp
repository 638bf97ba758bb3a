/*
 * Gathers benchmark timings while the library reports runs, then prints them at the end as a
 * Markdown table that sets each kernel beside its rivals and the machine's limit. ReportRuns files
 * seconds per iteration under the run's function name, and Finalize looks them up again through
 * BenchCase::name(), so a benchmark registered under any other spelling shows up only as a dash or
 * a missing row. Repetitions are kept in arrival order, because ratios pair them by index.
 */
#include "ratioTable.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>

namespace {

// Takes its argument by value so that sorting leaves the caller's round order alone. The vector
// must not be empty: pairedRatio and timesOf both rule that out beforehand. An even count averages
// the middle two, so {1, 2, 4, 10} gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ratios a[i]/b[i] of repetitions that ran in the same round; with interleaving on, round i of
// every case runs before round i+1 of any.
struct RatioSummary {
    double median = 0, low = 0, high = 0;
    // Stays false when there was no pair to compare, which ratioCell prints as a dash instead of
    // zeros.
    bool valid = false;
};

// Divides round by round before taking the median, so a slowdown that hits both sides of one round
// cancels out. With a = {2, 9, 4} and b = {1, 3, 4} the ratios are 2, 3 and 1, median 2, whereas
// dividing the medians would give 4/3. Repetitions beyond the shorter list are ignored.
RatioSummary pairedRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    RatioSummary summary;
    const size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return summary;
    std::vector<double> ratios(n);
    for (size_t i = 0; i < n; ++i)
        ratios[i] = a[i] / b[i];
    summary.median = median(ratios);
    summary.low = *std::min_element(ratios.begin(), ratios.end());
    summary.high = *std::max_element(ratios.begin(), ratios.end());
    summary.valid = true;
    return summary;
}

// Patterns may use fewer than three conversions, since snprintf ignores surplus arguments, but
// each one must expect a double. Text past 159 characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string ratioCell(const RatioSummary& r)
{
    return r.valid ? format("%.2f (%.2f–%.2f)", r.median, r.low, r.high) : "–";
}

} // namespace

// Doubles as the lookup key for the timings. The row count is left out at 1048576, so a case reads
// real/kernel/C:4/L:2 there and real/kernel/C:4/L:2/R:4096 at 4096 rows.
std::string BenchCase::name() const
{
    return kind + "/" + way + "/C:" + std::to_string(columns) + "/L:" + std::to_string(sections) +
           (rows == size_t(1) << 20 ? "" : "/R:" + std::to_string(rows));
}

RatioTableReporter::RatioTableReporter(std::vector<BenchCase> cases, MachineLimits limits)
    : benchmark::ConsoleReporter(OO_Tabular), cases_(std::move(cases)), limits_(limits)
{
}

// Records every successful repetition but passes on to the console only errors, medians and
// unrepeated runs.
void RatioTableReporter::ReportRuns(const std::vector<Run>& runs)
{
    std::vector<Run> shown;
    for (const Run& run : runs) {
        if (run.error_occurred) {
            shown.push_back(run);
        } else if (run.run_type == Run::RT_Iteration) {
            // The accumulated time covers all iterations of the run, hence the division.
            seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                           double(run.iterations));
            // A single repetition produces no median aggregate, so the run itself is shown.
            if (run.repetitions <= 1)
                shown.push_back(run);
        } else if (run.aggregate_name == "median") {
            shown.push_back(run);
        }
    }
    if (!shown.empty())
        ConsoleReporter::ReportRuns(shown);
}

void RatioTableReporter::Finalize()
{
    std::ostream& out = GetOutputStream();
    out << "\nThis machine: one section's recurrence "
        << format("%.3f ns a sample (real), %.3f ns (complex); ", limits_.realChainNs,
                  limits_.complexChainNs)
        << format("transposed form %.3f ns (real), %.3f ns (complex); ",
                  limits_.realTransposedChainNs, limits_.complexTransposedChainNs)
        << format("%.2f products a ns with 128-bit registers, %.2f with 256-bit (0: no AVX).\n",
                  limits_.productsPerNs128, limits_.productsPerNs256)
        << "limit: the least ns a sample·section could take: the recurrence's time over C·L\n"
           "(chain), the kind's products (5 real, 10 split, 20 complex) on the widest\n"
           "multiply units (multiplies), or a copy of the data's planes over L (copy),\n"
           "whichever is longest; ×limit: kernel ns / limit ns.\n"
           "\nMedians over repetitions; ratios as median (lowest–highest) over rounds.\n"
           "ns: nanoseconds per sample·section (a complex sample counts once).\n"
           "speed-up: plain loop time / kernel time; sse2: the same for the baseline SSE2 path.\n"
           "host: kelFunction time / kernel time. fresh: kelFunction time / time of the kernel\n"
           "writing into a result array the host makes for each call.\n"
           "split/real: split kernel ns (both planes) / real kernel ns at the same C and L.\n"
           "by column: time of the kernels called one column at a time (each column's sections\n"
           "in lanes) / kernel time.\n"
           "transposed: ns of the inner kernel in scipy's transposed form; tr/direct: its time /\n"
           "kernel time; tr ×limit: its ns / its own limit (its own recurrence's chain).\n\n"
        << "| kernel | R | C | L | kernel ns | plain ns | speed-up | limit ns | binds | ×limit | "
           "sse2 | host | fresh | split/real | by column | transposed ns | tr/direct | "
           "tr ×limit |\n"
        << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    // Swaps the way in its own copy of the case to find a sibling's timings. Null means none were
    // recorded; otherwise the vector is non-empty, and the pointer holds because nothing is added
    // to the map while the table is printed.
    auto timesOf = [&](BenchCase c, const char* way) -> const std::vector<double>* {
        c.way = way;
        const auto found = seconds_.find(c.name());
        return found == seconds_.end() || found->second.empty() ? nullptr : &found->second;
    };
    auto ratioOf = [&](const std::vector<double>* a, const std::vector<double>* b) {
        return a && b ? ratioCell(pairedRatio(*a, *b)) : std::string("–");
    };
    // One row per kernel case that has timings; the other ways only fill columns in it.
    for (const BenchCase& c : cases_) {
        if (c.way != "kernel")
            continue;
        const auto* kernel = timesOf(c, "kernel");
        if (!kernel)
            continue;
        // Turns seconds per iteration into nanoseconds per sample·section: 0.01 s over 1048576
        // rows, 4 columns and 2 sections is about 1.192 ns.
        const double perUnit = 1e9 / double(c.rows * c.columns * c.sections);
        const auto* plainTimes = timesOf(c, "plain");
        const std::vector<double>* realTimes = nullptr;
        // For other kinds the pointer stays null, leaving a dash under split/real.
        if (c.kind == "split") {
            BenchCase real = c;
            real.kind = "real";
            realTimes = timesOf(real, "kernel");
        }
        const double kernelNs = median(*kernel) * perUnit;
        const KernelLimit limit = kernelLimit(limits_, c.kind, c.rows, c.columns, c.sections);
        out << "| " << c.kind << " | " << c.rows << " | " << c.columns << " | " << c.sections << " | "
            << format("%.3f", kernelNs) << " | "
            << (plainTimes ? format("%.3f", median(*plainTimes) * perUnit) : "–") << " | "
            << ratioOf(plainTimes, kernel) << " | " << format("%.3f", limit.ns) << " | "
            << limit.binds << " | " << format("%.2f", kernelNs / limit.ns) << " | "
            << ratioOf(plainTimes, timesOf(c, "sse2"))
            << " | " << ratioOf(timesOf(c, "kelFunction"), kernel) << " | "
            << ratioOf(timesOf(c, "kelFunction"), timesOf(c, "fresh")) << " | "
            << ratioOf(kernel, realTimes) << " | " << ratioOf(timesOf(c, "byColumn"), kernel);
        const auto* transposed = timesOf(c, "transposed");
        // Only the chain term differs from the direct form's limit, so the two are equal whenever
        // multiplies or copy binds in both.
        const KernelLimit transposedLimit =
            kernelLimit(limits_, c.kind, c.rows, c.columns, c.sections, true);
        out << " | "
            << (transposed ? format("%.3f", median(*transposed) * perUnit) : std::string("–"))
            << " | " << ratioOf(transposed, kernel) << " | "
            << (transposed ? format("%.2f", median(*transposed) * perUnit / transposedLimit.ns)
                           : std::string("–"))
            << " |\n";
    }
    out.flush();
}
