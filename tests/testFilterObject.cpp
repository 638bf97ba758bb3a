// tarquen::Sosfilt against the C library's one call on the whole signal: every form, real and
// complex sections, real and complex data, interleaved and planar, in blocks of every kind; the
// refusals, copies and moves; and no allocation while it filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "allocationCount.h"
#include "referenceExact.h"
#include "tarquen/filter.hpp"

namespace {

using complex = std::complex<double>;

constexpr size_t channels = 3, frames = 301;

// A notch at 50 Hz and a 4th-order Butterworth low-pass at 40 Hz (fs = 1 kHz), scipy's rows.
const std::vector<double> rows = {
    0x1.fd5546f030539p-1, -0x1.e467925737bf6p+0, 0x1.fd5546f03053dp-1, 1.0,
    -0x1.e467925737bf4p+0, 0x1.faaa8de060a70p-1,
    0x1.803b5a82df5a9p-13, 0x1.803b5a82df5a9p-12, 0x1.803b5a82df5a9p-13, 1.0,
    -0x1.9342ed5bf3ae4p+0, 0x1.40aee24ee7e2ap-1,
    1.0, 2.0, 1.0, 1.0, -0x1.c4d1e712a0450p+0, 0x1.a703dc71d7de4p-1};
// scipy.signal.sosfilt_zi(rows).
const double scipyZi[] = {0x1.555c87e7d6f55p-8, 0x1.555c87e7d5abbp-8,  0x1.cffff75f69c72p-7,
                          -0x1.20602ba072418p-7, 0x1.f8a7fc6cda2b1p-1, -0x1.9fabd8deb2094p-1};

// The same sections turned by a quarter of a cycle: each pole and zero times a phase, so that
// the sections are complex and still stable.
std::vector<complex> complexRows()
{
    std::vector<complex> turned(rows.size());
    const complex phase = std::polar(1.0, 0.3);
    for (size_t k = 0; k < rows.size() / 6; ++k) {
        const double* row = &rows[6 * k];
        complex* to = &turned[6 * k];
        to[0] = row[0], to[1] = row[1] * phase, to[2] = row[2] * phase * phase;
        to[3] = 1.0, to[4] = row[4] * phase, to[5] = row[5] * phase * phase;
    }
    return turned;
}

std::vector<double> signal(size_t count, unsigned seed)
{
    std::vector<double> values(count);
    unsigned long long s = seed * 0x9e3779b97f4a7c15ull + 1;
    for (double& v : values) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        v = double(int64_t(s >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 50);
    }
    return values;
}

// (-a1, -a2, b0, b1, b2), the module's sections, from a plane of rows.
template <class T>
std::vector<T> directSections(const std::vector<T>& from)
{
    std::vector<T> to;
    for (size_t k = 0; k < from.size() / 6; ++k) {
        const T* row = &from[6 * k];
        to.insert(to.end(), {-row[4], -row[5], row[0], row[1], row[2]});
    }
    return to;
}

template <class T>
std::vector<double> plane(const std::vector<T>& values, int part)
{
    std::vector<double> p;
    for (const T& v : values)
        p.push_back(part ? std::imag(v) : std::real(v));
    return p;
}

struct Case {
    tarquen::Form form;
    bool complexSections, complexData, planar;
    std::vector<size_t> blocks; // sizes taken in turn until the signal is done; {} for whole
    std::string name;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The C library's one call, interleaved (strides (channels, 1)); the result and final state.
struct Whole {
    std::vector<double> y, state;
};

Whole oneCall(const Case& c, const std::vector<double>& x)
{
    const size_t sections = rows.size() / 6;
    const auto crows = complexRows();
    const auto re = plane(crows, 0), im = plane(crows, 1);
    const auto dRe = directSections(re), dIm = directSections(im), dReal = directSections(rows);
    const size_t width = c.form == tarquen::Form::exact ? 4 : 2;
    Whole w{std::vector<double>(x.size()), std::vector<double>(2 * width * sections * channels)};
    const ptrdiff_t n = channels, step = c.complexData ? 2 : 1;
    const bool direct = c.form == tarquen::Form::direct;
    int code;
    if (c.form == tarquen::Form::exact && c.complexSections)
        code = tarquenSosfiltExactComplex(re.data(), im.data(), sections, x.data(), x.data() + 1,
                                          w.y.data(), w.y.data() + 1, frames, channels, step * n,
                                          step, w.state.data());
    else if (c.form == tarquen::Form::exact)
        code = c.complexData ? tarquenSosfiltExactSplit(rows.data(), sections, x.data(),
                                                        x.data() + 1, w.y.data(), w.y.data() + 1,
                                                        frames, channels, step * n, step,
                                                        w.state.data())
                             : tarquenSosfiltExactReal(rows.data(), sections, x.data(),
                                                       w.y.data(), frames, channels, n, 1,
                                                       w.state.data());
    else if (!c.complexData)
        code = direct ? tarquenFilterReal(dReal.data(), sections, x.data(), w.y.data(), frames,
                                          channels, n, 1, w.state.data())
                      : tarquenSosfiltReal(rows.data(), sections, x.data(), w.y.data(), frames,
                                           channels, n, 1, w.state.data());
    else if (!c.complexSections)
        code = (direct ? tarquenFilterSplit : tarquenSosfiltSplit)(
            direct ? dReal.data() : rows.data(), sections, x.data(), x.data() + 1, w.y.data(),
            w.y.data() + 1, frames, channels, step * n, step, w.state.data());
    else
        code = (direct ? tarquenFilterComplex : tarquenSosfiltComplex)(
            direct ? dRe.data() : re.data(), direct ? dIm.data() : im.data(), sections, x.data(),
            x.data() + 1, w.y.data(), w.y.data() + 1, frames, channels, step * n, step,
            w.state.data());
    EXPECT_EQ(code, 0);
    return w;
}

tarquen::Sosfilt made(const Case& c)
{
    if (c.complexSections) {
        const auto crows = complexRows();
        return tarquen::Sosfilt(std::span<const complex>(crows), channels, c.form);
    }
    return tarquen::Sosfilt(rows, channels, c.form);
}

// One block of `count` frames from `first`, in the case's layout, in place in y.
template <class T>
void filterBlock(tarquen::Sosfilt& filter, const Case& c, T* y, size_t first, size_t count)
{
    T* block = y + first * channels;
    if (!c.planar) {
        filter.process(std::span<const T>(block, count * channels),
                       std::span<T>(block, count * channels));
        return;
    }
    // Each channel copied out to a buffer of its own, filtered into another (interleaved blocks
    // are filtered in place), and copied back.
    std::vector<std::vector<T>> planes(channels, std::vector<T>(count)), results = planes;
    std::vector<const T*> in;
    std::vector<T*> out;
    for (size_t ch = 0; ch < channels; ++ch) {
        for (size_t i = 0; i < count; ++i)
            planes[ch][i] = block[i * channels + ch];
        in.push_back(planes[ch].data());
        out.push_back(results[ch].data());
    }
    filter.processPlanar(in, out, count);
    for (size_t ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < count; ++i)
            block[i * channels + ch] = results[ch][i];
}

bool sameBits(const double* a, const double* b, size_t n)
{
    return std::memcmp(a, b, n * sizeof(double)) == 0;
}

class InBlocks : public testing::TestWithParam<Case> {};

TEST_P(InBlocks, GiveTheOneCallsBitsAndState)
{
    const Case& c = GetParam();
    const auto x = signal(frames * channels * (c.complexData ? 2 : 1), 7);
    const Whole whole = oneCall(c, x);
    tarquen::Sosfilt filter = made(c);
    std::vector<double> y = x;
    size_t first = 0;
    for (size_t b = 0; first < frames; ++b) {
        size_t count = c.blocks.empty() ? frames : c.blocks[b % c.blocks.size()];
        count = std::min(count, frames - first);
        if (c.complexData)
            filterBlock(filter, c, reinterpret_cast<complex*>(y.data()), first, count);
        else
            filterBlock(filter, c, y.data(), first, count);
        first += count;
    }
    EXPECT_TRUE(sameBits(y.data(), whole.y.data(), y.size()));
    const auto state = filter.state();
    ASSERT_EQ(state.size(), whole.state.size());
    // Real data through real sections: the C call's state is the first half, the second zero.
    const size_t compared = c.complexData || c.complexSections ? state.size() : state.size() / 2;
    EXPECT_TRUE(sameBits(state.data(), whole.state.data(), compared));
    for (size_t i = compared; i < state.size(); ++i)
        EXPECT_EQ(state[i], 0.0);
}

std::vector<Case> cases()
{
    using tarquen::Form;
    const std::vector<std::pair<std::vector<size_t>, const char*>> blocks = {
        {{1}, "1"}, {{64}, "64"}, {{5, 0, 17, 1, 100, 2}, "uneven"}, {{}, "whole"}};
    std::vector<Case> all;
    for (Form form : {Form::transposed, Form::direct, Form::exact})
        for (int kind = 0; kind < 3; ++kind) // real, split, complex
            for (bool planar : {false, true})
                for (const auto& [sizes, blockName] : blocks) {
                    const char* kinds[] = {"_real", "_split", "_complex"};
                    all.push_back({form, kind == 2, kind > 0, planar, sizes,
                                   std::string(form == Form::direct   ? "direct"
                                               : form == Form::exact ? "exact"
                                                                     : "transposed") +
                                       kinds[kind] + (planar ? "_planar_" : "_interleaved_") +
                                       blockName});
                }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Table, InBlocks, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Sosfilt, ModuleSectionsAreTheDirectFormOfTheirRows)
{
    const Case c{tarquen::Form::direct, false, false, false, {}, "direct"};
    const auto x = signal(frames * channels, 3);
    const Whole whole = oneCall(c, x);
    tarquen::Sosfilt filter = tarquen::Sosfilt::fromDirectSections(directSections(rows), channels);
    EXPECT_EQ(filter.form(), tarquen::Form::direct);
    EXPECT_EQ(filter.sections(), 3u);
    std::vector<double> y(x.size());
    filter.process(x, y);
    EXPECT_TRUE(sameBits(y.data(), whole.y.data(), y.size()));

    const auto crows = complexRows();
    std::vector<complex> csections = directSections(crows);
    const Case cc{tarquen::Form::direct, true, true, false, {}, "direct"};
    const auto cx = signal(2 * frames * channels, 4);
    const Whole cwhole = oneCall(cc, cx);
    tarquen::Sosfilt cfilter = tarquen::Sosfilt::fromDirectSections(
        std::span<const complex>(csections), channels);
    std::vector<complex> cy(frames * channels);
    cfilter.process(std::span(reinterpret_cast<const complex*>(cx.data()), cy.size()), cy);
    EXPECT_TRUE(sameBits(reinterpret_cast<double*>(cy.data()), cwhole.y.data(), cwhole.y.size()));
}

// Each refusal: its code, and the filter's state and the result as they were.
TEST(Sosfilt, RefusesWithTheCodeAndChangesNothing)
{
    using tarquen::Error;
    auto codeOf = [](auto&& call) {
        try {
            call();
        } catch (const Error& e) {
            EXPECT_STRNE(e.what(), "");
            return e.code();
        }
        return 0;
    };
    std::vector<double> badA0 = rows;
    badA0[9] = 2.0;
    std::vector<complex> badComplexA0(complexRows());
    badComplexA0[3] = complex(1.0, 1e-300);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt(badA0, 2); }), TARQUEN_ERROR_LEADING_COEFFICIENT);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt(badA0, 2, tarquen::Form::direct); }),
              TARQUEN_ERROR_LEADING_COEFFICIENT);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt(std::span<const complex>(badComplexA0), 2); }),
              TARQUEN_ERROR_LEADING_COEFFICIENT);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt(std::span<const double>(), 2); }),
              TARQUEN_ERROR_NO_SECTIONS);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt::fromDirectSections(std::span<const double>(), 2); }),
              TARQUEN_ERROR_NO_SECTIONS);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt(std::span(rows).first(7), 2); }),
              tarquen::errorSizes);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt::fromDirectSections(std::span(rows).first(7), 2); }),
              tarquen::errorSizes);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt(rows, 0); }), tarquen::errorSizes);
    EXPECT_EQ(codeOf([&] { tarquen::Sosfilt(rows, 2, tarquen::Form(7)); }), tarquen::errorForm);

    tarquen::Sosfilt filter(rows, 2);
    std::vector<double> x = signal(40, 1), y(40, 0.25);
    filter.process(std::span(x).first(20), std::span(y).first(20));
    const std::vector<double> state(filter.state().begin(), filter.state().end());
    const std::vector<double> before = y;
    std::vector<complex> cx(20), cy(20);
    const double* inPlanes[2] = {x.data(), x.data() + 20};
    double* outPlanes[2] = {y.data(), y.data() + 20};
    double* overlapping[2] = {y.data(), x.data() + 21};
    const double* withNull[2] = {x.data(), nullptr};
    const struct {
        std::function<void()> call;
        int code;
    } refusals[] = {
        {[&] { filter.process(std::span(x).first(20), std::span(y).first(18)); },
         tarquen::errorSizes},
        {[&] { filter.process(std::span(x).first(21), std::span(y).first(21)); },
         tarquen::errorSizes},
        {[&] { filter.process(std::span(cx).first(4), std::span(cy).first(6)); },
         tarquen::errorSizes},
        {[&] { filter.processPlanar(std::span(inPlanes).first(1), outPlanes, 10); },
         tarquen::errorSizes},
        {[&] { filter.steadyState(std::span(x).first(3)); }, tarquen::errorSizes},
        // The result a value on from the data: the C library's own refusal.
        {[&] { filter.process(std::span(x).first(20), std::span(x).subspan(1, 20)); },
         TARQUEN_ERROR_OVERLAPPING_DATA},
        // Planar: the second channel's result over its data, found before the first is done.
        {[&] { filter.processPlanar(inPlanes, overlapping, 20); },
         TARQUEN_ERROR_OVERLAPPING_DATA},
        {[&] { filter.processPlanar(withNull, outPlanes, 20); }, TARQUEN_ERROR_NULL_POINTER},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(codeOf(refusal.call), refusal.code);
        EXPECT_EQ(std::vector<double>(filter.state().begin(), filter.state().end()), state);
        EXPECT_EQ(y, before);
    }

    // Complex sections give complex results only.
    const auto crows = complexRows();
    tarquen::Sosfilt complexFilter(std::span<const complex>(crows), 2);
    EXPECT_EQ(codeOf([&] { complexFilter.process(std::span(x).first(20),
                                                 std::span(y).first(20)); }),
              tarquen::errorRealResult);
    // A pole at z = 1 has no steady state.
    std::vector<double> integrator = {1.0, 0.0, 0.0, 1.0, -1.0, 0.0};
    tarquen::Sosfilt held(integrator, 2);
    const double frame[2] = {1.0, 2.0};
    EXPECT_EQ(codeOf([&] { held.steadyState(frame); }), tarquen::errorNoSteadyState);
    for (double v : held.state())
        EXPECT_EQ(v, 0.0);
}

// scipy's sosfilt_zi times each channel's value, to rounding; in every form, a constant input
// from the steady state leaves the state where it was and gives the DC gain times the input.
// A cascade far longer than any the C library turns into the kernels' layout at once (the notch
// 300 times, which keeps the signal), in the exact form: in blocks, the bits of the double-double
// loop on the whole cascade, every section's output handed on as a pair and rounded once at the
// end, real and complex.
TEST(Sosfilt, ExactFormOfALongCascadeRoundsOnce)
{
    const size_t sections = 300;
    for (bool complexSections : {false, true}) {
        SCOPED_TRACE(complexSections ? "complex" : "real");
        std::vector<complex> longRows;
        const auto crows = complexRows();
        for (size_t k = 0; k < sections; ++k)
            for (size_t i = 0; i < 6; ++i)
                longRows.push_back(complexSections ? crows[i] : complex(rows[i]));
        const auto re = plane(longRows, 0), im = plane(longRows, 1);
        const auto x = signal(frames * channels * (complexSections ? 2 : 1), 11);
        // The loop's column-major data, result and state.
        std::vector<double> xRe(frames * channels), xIm(frames * channels);
        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < frames; ++i) {
                const size_t at = i * channels + ch;
                xRe[ch * frames + i] = complexSections ? x[2 * at] : x[at];
                xIm[ch * frames + i] = complexSections ? x[2 * at + 1] : 0.0;
            }
        std::vector<double> yRe(xRe.size()), yIm(xRe.size());
        std::vector<double> state(2 * 4 * sections * channels);
        const auto dRe = directSections(re), dIm = directSections(im);
        if (complexSections)
            referenceExact::complexFrom(xRe.data(), xIm.data(), yRe.data(), yIm.data(),
                                        dRe.data(), dIm.data(), channels, frames, sections,
                                        state.data());
        else
            referenceExact::realFrom(xRe.data(), yRe.data(), dRe.data(), channels, frames,
                                     sections, state.data());

        tarquen::Sosfilt filter =
            complexSections
                ? tarquen::Sosfilt(std::span<const complex>(longRows), channels,
                                   tarquen::Form::exact)
                : tarquen::Sosfilt(re, channels, tarquen::Form::exact);
        std::vector<double> y = x;
        for (size_t first = 0, b = 0; first < frames; ++b) {
            const size_t count = std::min<size_t>(b % 2 ? 100 : 7, frames - first);
            if (complexSections)
                filterBlock(filter, Case{tarquen::Form::exact, true, true, false, {}, ""},
                            reinterpret_cast<complex*>(y.data()), first, count);
            else
                filterBlock(filter, Case{tarquen::Form::exact, false, false, false, {}, ""},
                            y.data(), first, count);
            first += count;
        }
        double largest = 0.0;
        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < frames; ++i) {
                const size_t at = i * channels + ch;
                const double gotRe = complexSections ? y[2 * at] : y[at];
                ASSERT_TRUE(sameBits(&gotRe, &yRe[ch * frames + i], 1)) << ch << ", " << i;
                if (complexSections) {
                    ASSERT_TRUE(sameBits(&y[2 * at + 1], &yIm[ch * frames + i], 1))
                        << ch << ", " << i;
                }
                largest = std::max(largest, std::fabs(gotRe));
            }
        EXPECT_GT(largest, 1e-2) << "the signal outlives the cascade";
        const auto got = filter.state();
        const size_t compared = complexSections ? state.size() : state.size() / 2;
        ASSERT_GE(got.size(), compared);
        EXPECT_TRUE(sameBits(got.data(), state.data(), compared));
    }
}

TEST(Sosfilt, SteadyStateIsAtRest)
{
    const double frame[channels] = {1.0, -3.5, 1e3};
    for (tarquen::Form form : {tarquen::Form::transposed, tarquen::Form::exact}) {
        // The exact form holds scipy's (z1, z2) as (z1, 0, z2, 0).
        const size_t width = form == tarquen::Form::exact ? 4 : 2;
        tarquen::Sosfilt f(rows, channels, form);
        f.steadyState(frame);
        const auto state = f.state();
        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < 3 * width; ++i) {
                const size_t at = width * 3 * ch + i;
                const size_t section = i / width, pair = i % width / (width / 2);
                if (width == 4 && i % 2 == 1)
                    EXPECT_EQ(state[at], 0.0);
                else
                    EXPECT_NEAR(state[at], scipyZi[2 * section + pair] * frame[ch],
                                4e-16 * std::abs(frame[ch]))
                        << "channel " << ch << " value " << i;
            }
    }

    const auto crows = complexRows();
    const complex cframe[channels] = {{1.0, 0.5}, {-3.5, 0.0}, {0.0, 1e3}};
    for (tarquen::Form form : {tarquen::Form::transposed, tarquen::Form::direct,
                               tarquen::Form::exact})
        for (bool complexSections : {false, true}) {
            SCOPED_TRACE(testing::Message() << "form " << int(form) << " complex sections "
                                            << complexSections);
            tarquen::Sosfilt f = complexSections
                                     ? tarquen::Sosfilt(std::span<const complex>(crows),
                                                        channels, form)
                                     : tarquen::Sosfilt(rows, channels, form);
            f.steadyState(std::span<const complex>(cframe));
            const std::vector<double> rest(f.state().begin(), f.state().end());
            std::vector<complex> block(200 * channels);
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = cframe[i % channels];
            f.process(block, block);
            for (size_t i = 0; i < rest.size(); ++i)
                EXPECT_NEAR(f.state()[i], rest[i], 1e-10 * (1 + std::abs(rest[i])));
            for (size_t i = 1; i < 200; ++i)
                for (size_t ch = 0; ch < channels; ++ch)
                    EXPECT_NEAR(std::abs(block[i * channels + ch] - block[ch]), 0.0,
                                1e-9 * (1 + std::abs(block[ch])));
        }
}

TEST(Sosfilt, CopiesCarryOnApartAndMovesLeaveAnEmptyFilter)
{
    const auto x = signal(2 * 64 * channels, 9);
    const auto half = std::span(x).first(64 * channels), rest = std::span(x).subspan(64 * channels);
    tarquen::Sosfilt filter(rows, channels);
    std::vector<double> y(half.size()), a(rest.size()), b(rest.size());
    filter.process(half, y);
    tarquen::Sosfilt copy = filter;
    filter.process(rest, a);
    copy.process(rest, b);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(sameBits(filter.state().data(), copy.state().data(), filter.state().size()));

    tarquen::Sosfilt moved = std::move(copy);
    EXPECT_EQ(moved.sections(), 3u);
    EXPECT_EQ(copy.sections(), 0u);
    EXPECT_EQ(copy.channels(), 0u);
    EXPECT_TRUE(copy.state().empty());
    copy.process(std::span<const double>(), std::span<double>());
    EXPECT_THROW(copy.process(half, y), tarquen::Error);
    copy = filter;
    copy.reset();
    for (double v : copy.state())
        EXPECT_EQ(v, 0.0);
}

// No allocation, of any size, inside process and processPlanar, in any form and layout. A
// sanitizer's allocator takes malloc's place, and there they are not counted.
#ifndef TARQUEN_SANITIZED
TEST(Sosfilt, ProcessAllocatesNothing)
{
    const auto crows = complexRows();
    std::vector<double> x = signal(64 * channels, 2);
    std::vector<complex> cx(64 * channels, complex(0.5, -1.0));
    std::vector<const double*> in;
    std::vector<double*> out;
    std::vector<const complex*> cin;
    std::vector<complex*> cout;
    for (size_t ch = 0; ch < channels; ++ch) {
        in.push_back(x.data() + 64 * ch);
        out.push_back(x.data() + 64 * ch);
        cin.push_back(cx.data() + 64 * ch);
        cout.push_back(cx.data() + 64 * ch);
    }
    for (tarquen::Form form : {tarquen::Form::transposed, tarquen::Form::direct,
                               tarquen::Form::exact}) {
        const size_t start = allocations();
        tarquen::Sosfilt real(rows, channels, form);
        EXPECT_EQ(allocations(), start + 1) << "the constructor's one allocation, counted";
        tarquen::Sosfilt complexSections(std::span<const complex>(crows), channels, form);
        const size_t before = allocations();
        real.process(x, x);
        real.process(cx, cx);
        real.processPlanar(in, out, 64);
        real.processPlanar(cin, cout, 64);
        complexSections.process(cx, cx);
        complexSections.processPlanar(cin, cout, 32);
        real.steadyState(std::span(x).first(channels));
        complexSections.reset();
        EXPECT_EQ(allocations(), before);
    }
}
#endif

} // namespace
