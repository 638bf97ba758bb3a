// The C library through its public entry points on the shapes the performance table lists: few
// channels of 10^6 samples, many channels of 2^16 samples through few sections, in both layouts
// (interleaved, channels adjacent in memory as along axis 0 of (time, channels) data, and planar,
// each channel's samples adjacent), in scipy's transposed form and the module's direct form, and
// the exact form beside the transposed form. Every call starts from the zero state; each result is
// checked once against the plain loop of its form (the exact form: its planar call), and the exit
// status is 1 where one differs. Prints one JSON object a case, ns the median nanoseconds a call over rounds that take every case in turn.
//
//     benchChannels [--rounds N] [--batch-ms M] [--only GROUP,...] [--rows R]
//
// (--rows: every case at R rows, for a quick check that it runs.)
#include <tarquen/filter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "sideBySide.h"
#include "tests/randomCascades.h"
#include "tests/referenceCascade.h"
#include "tests/referenceSosfilt.h"

namespace {

struct Case {
    std::string group, form, kind, layout; // form: transposed, direct, exact; kind: real, split
    size_t rows, columns, sections;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const char* form : {"transposed", "direct", "exact"})
        for (size_t C : {2, 3})
            for (size_t L : {1, 4})
                for (const char* layout : {"interleaved", "planar"})
                    cases.push_back({"few", form, "real", layout, 1000000, C, L});
    for (const char* kind : {"real", "split"})
        for (size_t C : {8, 16, 64})
            for (size_t L : {1, 2})
                for (const char* layout : {"interleaved", "planar"})
                    for (const char* form : {"transposed", "direct"})
                        if (std::strcmp(kind, "real") == 0 || std::strcmp(form, "transposed") == 0)
                            cases.push_back({"many", form, kind, layout, 65536, C, L});
    for (auto [C, L] : {std::pair<size_t, size_t>{1, 1}, {1, 4}, {1, 16}, {8, 4}})
        for (const char* form : {"exact", "transposed"})
            cases.push_back({"exact", form, "real", "planar", 1000000, C, L});
    return cases;
}

struct Planes {
    std::vector<double> re, im;
};

// The data of a shape, planar and interleaved, made once.
const Planes& input(size_t rows, size_t columns, bool interleaved)
{
    static std::map<std::tuple<size_t, size_t, bool>, Planes> made;
    auto found = made.find({rows, columns, interleaved});
    if (found != made.end())
        return found->second;
    std::mt19937_64 random(rows + columns);
    Planes planar{randomValues(random, rows * columns), randomValues(random, rows * columns)};
    Planes p = planar;
    if (interleaved)
        for (size_t r = 0; r < rows; ++r)
            for (size_t j = 0; j < columns; ++j) {
                p.re[r * columns + j] = planar.re[j * rows + r];
                p.im[r * columns + j] = planar.im[j * rows + r];
            }
    return made.emplace(std::make_tuple(rows, columns, interleaved), std::move(p)).first->second;
}

const std::vector<double>& sections()
{
    static const std::vector<double> made = [] {
        std::mt19937_64 random(11);
        return randomStableSections(random, 16);
    }();
    return made;
}

class Runner {
public:
    explicit Runner(const Case& c)
        : c_(c), x_(input(c.rows, c.columns, c.layout == "interleaved")),
          y_{std::vector<double>(c.rows * c.columns), std::vector<double>(c.rows * c.columns)},
          state_((c.form == "exact" ? 4 : 2) * (c.kind == "split" ? 2 : 1) * c.sections *
                 c.columns),
          sos_(referenceSosfilt::rowsOf(sections()))
    {
    }

    int operator()()
    {
        std::fill(state_.begin(), state_.end(), 0.0);
        const bool interleaved = c_.layout == "interleaved";
        const ptrdiff_t rowStride = interleaved ? ptrdiff_t(c_.columns) : 1;
        const ptrdiff_t columnStride = interleaved ? 1 : ptrdiff_t(c_.rows);
        const size_t R = c_.rows, C = c_.columns, L = c_.sections;
        const double *xRe = x_.re.data(), *xIm = x_.im.data();
        double *yRe = y_.re.data(), *yIm = y_.im.data(), *s = state_.data();
        if (c_.form == "exact")
            return tarquenSosfiltExactReal(sos_.data(), L, xRe, yRe, R, C, rowStride, columnStride, s);
        if (c_.form == "direct")
            return c_.kind == "real" ? tarquenFilterReal(sections().data(), L, xRe, yRe, R, C,
                                                         rowStride, columnStride, s)
                                     : tarquenFilterSplit(sections().data(), L, xRe, xIm, yRe,
                                                          yIm, R, C, rowStride, columnStride, s);
        return c_.kind == "real"
                   ? tarquenSosfiltReal(sos_.data(), L, xRe, yRe, R, C, rowStride, columnStride, s)
                   : tarquenSosfiltSplit(sos_.data(), L, xRe, xIm, yRe, yIm, R, C, rowStride,
                                         columnStride, s);
    }

    // The result, planar, against the plain loop of the form on the planar data.
    bool sameBitsAsPlainLoop()
    {
        if (int code = (*this)()) {
            std::fprintf(stderr, "benchChannels: %s\n", tarquenErrorText(code));
            return false;
        }
        const size_t R = c_.rows, C = c_.columns, L = c_.sections, n = R * C;
        const Planes& x = input(R, C, false);
        Planes expected{std::vector<double>(n), std::vector<double>(n)};
        std::vector<double> state(4 * L * C, 0.0);
        const bool split = c_.kind == "split";
        if (c_.form == "exact") {
            tarquenSosfiltExactReal(sos_.data(), L, x.re.data(), expected.re.data(), R, C, 1,
                                    ptrdiff_t(R), state.data());
        } else if (c_.form == "direct") {
            reference::cascadeRealFrom(x.re.data(), expected.re.data(), sections().data(), C, R,
                                       L, state.data());
            if (split)
                reference::cascadeRealFrom(x.im.data(), expected.im.data(), sections().data(), C,
                                           R, L, state.data() + 2 * L * C);
        } else if (split) {
            referenceSosfilt::splitFrom(x.re.data(), x.im.data(), expected.re.data(),
                                        expected.im.data(), sos_.data(), C, R, L, state.data());
        } else {
            referenceSosfilt::realFrom(x.re.data(), expected.re.data(), sos_.data(), C, R, L,
                                       state.data());
        }
        const bool interleaved = c_.layout == "interleaved";
        for (size_t j = 0; j < C; ++j)
            for (size_t r = 0; r < R; ++r) {
                const size_t at = interleaved ? r * C + j : j * R + r;
                if (std::memcmp(&y_.re[at], &expected.re[j * R + r], sizeof(double)) != 0 ||
                    (split && std::memcmp(&y_.im[at], &expected.im[j * R + r], sizeof(double)) != 0))
                    return false;
            }
        return true;
    }

private:
    Case c_;
    const Planes& x_;
    Planes y_;
    std::vector<double> state_, sos_;
};

} // namespace

int main(int argc, char** argv)
{
    SideBySide timing;
    std::string only;
    size_t rows = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds")
            timing.rounds = std::atoi(argv[i + 1]);
        else if (flag == "--batch-ms")
            timing.batchNs = std::atof(argv[i + 1]) * 1e6;
        else if (flag == "--only")
            only = "," + std::string(argv[i + 1]) + ",";
        else if (flag == "--rows")
            rows = std::strtoull(argv[i + 1], nullptr, 10);
        else
            break;
    }
    if (argc % 2 == 0 || timing.rounds < 1 || timing.batchNs <= 0) {
        std::fprintf(stderr, "usage: benchChannels [--rounds N] [--batch-ms M] "
                             "[--only few,many,exact] [--rows R]\n");
        return 2;
    }
    std::vector<Case> cases;
    for (Case c : allCases())
        if (only.empty() || only.find("," + c.group + ",") != std::string::npos) {
            c.rows = rows ? rows : c.rows;
            cases.push_back(c);
        }
    std::vector<Runner> runners;
    runners.reserve(cases.size());
    std::vector<std::function<void()>> calls;
    std::vector<bool> same;
    for (const Case& c : cases) {
        runners.emplace_back(c);
        same.push_back(runners.back().sameBitsAsPlainLoop());
    }
    for (Runner& runner : runners)
        calls.push_back([&runner] { runner(); });
    const std::vector<double> ns = timing.medianNs(calls);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::printf("{\"group\": \"%s\", \"form\": \"%s\", \"kind\": \"%s\", \"layout\": \"%s\", "
                    "\"rows\": %zu, \"columns\": %zu, \"sections\": %zu, \"ns\": %.1f, "
                    "\"bits\": %s}\n",
                    c.group.c_str(), c.form.c_str(), c.kind.c_str(), c.layout.c_str(), c.rows,
                    c.columns, c.sections, ns[i], same[i] ? "true" : "false");
    }
    return std::find(same.begin(), same.end(), false) == same.end() ? 0 : 1;
}
