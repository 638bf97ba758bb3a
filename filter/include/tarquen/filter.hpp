// <tarquen/filter.hpp>: a cascade of biquad sections and the state of every channel in one
// object, over the C library of <tarquen/filter.h>; C++20 (std::span), header only.
//
//     tarquen::Sosfilt filter(sos, channels);          // scipy's rows, its arithmetic
//     filter.process(block, block);                    // frames interleaved, in place
//
// A signal filtered by process in blocks of any sizes gives the bits of one C call, and of one
// tarquen.sosfilt call of the same form, on the whole signal. The constructor allocates the
// sections and the state once; process and processPlanar allocate nothing, and throw (Error)
// only for buffers that do not fit the object or that the C library refuses, before anything
// has changed.
//
// Forms:
//   transposed  scipy's transposed direct form II and its bits (tarquenSosfilt*); the state is
//               scipy's zi, 2 values a section: (z1, z2).
//   direct      the module's direct form II and its bits (tarquenFilter*): scipy's rows turned
//               into (-a1, -a2, b0, b1, b2), or the module's sections themselves
//               (Sosfilt::fromDirectSections); 2 values a section: (s1, s2), the internal value
//               one and two steps back.
//   exact       scipy's transposed form in double-double arithmetic (tarquenSosfiltExact*); 4
//               values a section: (z1 hi, z1 lo, z2 hi, z2 lo), scipy's zi (z1, z2) being
//               (z1, 0, z2, 0).
//
// State (state()): the C library's layout for all channels at once. With w the values a
// section, column c's slice is at w*sections*c, section k's values at w*k of it; a second half
// of w*sections*channels values follows, the imaginary parts (of the complex sections' delay
// values, or of the complex data's plane), as the split and complex calls take them. While
// sections and data are real the second half is all zeros and the first is exactly the state
// of the form's real call (tarquenSosfiltReal, tarquenFilterReal, tarquenSosfiltExactReal).
// Real sections filter the two planes of complex data apart, so a real block after complex ones
// carries on the real plane alone. Complex sections give complex results, so they take complex
// data only (a real signal as complex values with zero imaginary parts).
#ifndef TARQUEN_FILTER_HPP
#define TARQUEN_FILTER_HPP

#if __cplusplus < 202002L
#error "<tarquen/filter.hpp> needs C++20 (std::span); <tarquen/filter.h> is the C interface"
#endif

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <tarquen/filter.h>

namespace tarquen {

enum class Form { direct, transposed, exact };

// Codes of this header's own refusals, apart from the C library's (which are positive).
inline constexpr int errorSizes = -1;           // a buffer's size does not fit the object
inline constexpr int errorRealResult = -2;    // complex sections into a real result
inline constexpr int errorNoSteadyState = -3; // a section has a pole at z = 1
inline constexpr int errorForm = -4;          // a value outside Form

// The sentence for a code: the C library's, or this header's own.
inline const char* errorText(int code) noexcept
{
    switch (code) {
    case errorSizes:
        return "the buffers' sizes do not fit the filter's channels (or each other)";
    case errorRealResult:
        return "complex sections give complex results: a real result cannot hold them";
    case errorNoSteadyState:
        return "a section has a pole at z = 1 (1 + a1 + a2 = 0), so no steady state";
    case errorForm:
        return "the form is none of tarquen::Form's";
    default:
        return tarquenErrorText(code);
    }
}

class Error : public std::invalid_argument {
public:
    explicit Error(int code) : std::invalid_argument(errorText(code)), code_(code) {}
    // The C library's code (TARQUEN_ERROR_*), or one of this header's error* codes.
    int code() const noexcept { return code_; }

private:
    int code_;
};

namespace detail {

inline void check(int code)
{
    if (code != 0)
        throw Error(code);
}

} // namespace detail

class Sosfilt {
public:
    // scipy's rows (b0, b1, b2, a0, a1, a2), a0 == 1; sos.size() == 6 * sections
    Sosfilt(std::span<const double> sos, std::size_t channels, Form form = Form::transposed)
        : Sosfilt(Storage{}, form, false, sos.size(), channels)
    {
        if (sos.size() % 6)
            throw Error(errorSizes);
        refuseRows(sos.data(), nullptr);
        placeRows(sos.data(), sectionsRe());
    }

    Sosfilt(std::span<const std::complex<double>> sos, std::size_t channels,
            Form form = Form::transposed)
        : Sosfilt(Storage{}, form, true, sos.size(), channels)
    {
        if (sos.size() % 6)
            throw Error(errorSizes);
        // Rows as the C library takes them: a plane of real parts and one of imaginary parts,
        // in the object's storage for the moment they are checked.
        double* re = sectionsRe();
        double* im = re + rowPlane();
        for (std::size_t i = 0; i < sos.size(); ++i) {
            re[i] = sos[i].real();
            im[i] = sos[i].imag();
        }
        refuseRows(re, im);
        placeRows(re, re);
        placeRows(im, im);
    }

    // The module's sections, 5 doubles a section (c0 .. c4) = (-a1, -a2, b0, b1, b2), as
    // tarquenFilter* takes them, in the direct form.
    static Sosfilt fromDirectSections(std::span<const double> sections, std::size_t channels)
    {
        Sosfilt filter(Storage{}, Form::direct, false, sections.size() / 5 * 6, channels);
        filter.placeSections(sections, nullptr);
        return filter;
    }

    static Sosfilt fromDirectSections(std::span<const std::complex<double>> sections,
                                      std::size_t channels)
    {
        Sosfilt filter(Storage{}, Form::direct, true, sections.size() / 5 * 6, channels);
        filter.placeSections({}, sections.data(), sections.size());
        return filter;
    }

    Sosfilt(const Sosfilt&) = default;
    Sosfilt& operator=(const Sosfilt&) = default;
    // A moved-from filter has no sections and no channels: it takes only empty buffers, and
    // does nothing with them.
    Sosfilt(Sosfilt&& other) noexcept
        : values_(std::move(other.values_)), sections_(std::exchange(other.sections_, 0)),
          channels_(std::exchange(other.channels_, 0)), form_(other.form_),
          complexSections_(other.complexSections_)
    {
        other.values_.clear();
    }
    Sosfilt& operator=(Sosfilt&& other) noexcept
    {
        if (this != &other) {
            values_ = std::move(other.values_);
            other.values_.clear();
            sections_ = std::exchange(other.sections_, 0);
            channels_ = std::exchange(other.channels_, 0);
            form_ = other.form_;
            complexSections_ = other.complexSections_;
        }
        return *this;
    }

    // frames interleaved: in.size() == out.size() == frames * channels; in and out may be the
    // same buffer; allocates nothing
    void process(std::span<const double> in, std::span<double> out)
    {
        if (complexSections_)
            throw Error(errorRealResult);
        const std::size_t frames = framesOf(in.size(), out.size());
        if (frames == 0)
            return;
        const auto c = static_cast<std::ptrdiff_t>(channels_);
        detail::check(callReal(in.data(), out.data(), frames, channels_, c, 1, state().data()));
    }

    void process(std::span<const std::complex<double>> in, std::span<std::complex<double>> out)
    {
        const std::size_t frames = framesOf(in.size(), out.size());
        if (frames == 0)
            return;
        const auto x = reinterpret_cast<const double*>(in.data());
        const auto y = reinterpret_cast<double*>(out.data());
        const auto c = static_cast<std::ptrdiff_t>(channels_);
        detail::check(callComplex(x, x + 1, y, y + 1, frames, channels_, 2 * c, 2,
                                  state().data()));
    }

    // one pointer a channel, `frames` values each; out[c] may be in[c] itself, and shares no
    // value with another channel's buffers
    void processPlanar(std::span<const double* const> in, std::span<double* const> out,
                       std::size_t frames)
    {
        if (complexSections_)
            throw Error(errorRealResult);
        refusePlanar(in, out, frames, sizeof(double));
        if (frames == 0)
            return;
        const std::size_t slice = width() * sections_;
        for (std::size_t c = 0; c < channels_; ++c)
            detail::check(callReal(in[c], out[c], frames, 1, 1, 1, state().data() + slice * c));
    }

    void processPlanar(std::span<const std::complex<double>* const> in,
                       std::span<std::complex<double>* const> out, std::size_t frames)
    {
        refusePlanar(in, out, frames, sizeof(std::complex<double>));
        if (frames == 0)
            return;
        // A one-column call takes its two halves of state side by side: each channel's are
        // gathered into the scratch slice and put back.
        const std::size_t slice = width() * sections_;
        double* halves = scratch();
        for (std::size_t c = 0; c < channels_; ++c) {
            double* re = state().data() + slice * c;
            double* im = re + slice * channels_;
            std::memcpy(halves, re, slice * sizeof(double));
            std::memcpy(halves + slice, im, slice * sizeof(double));
            const auto x = reinterpret_cast<const double*>(in[c]);
            const auto y = reinterpret_cast<double*>(out[c]);
            detail::check(callComplex(x, x + 1, y, y + 1, frames, 1, 2, 2, halves));
            std::memcpy(re, halves, slice * sizeof(double));
            std::memcpy(im, halves + slice, slice * sizeof(double));
        }
    }

    void reset() noexcept
    {
        for (double& value : state())
            value = 0.0;
    }

    // At rest for a constant input = frame, each channel its own value: scipy's
    // sosfilt_zi(sos) * frame in the transposed and exact forms (to rounding: each section's
    // 2-by-2 system is solved here, not by LAPACK, so a value can differ from scipy's in its last
    // bits), and in the direct form each section's internal value v / ((1 - c0) - c1), v its
    // input, in s1 and s2. frame.size() == channels. Throws Error(errorNoSteadyState) for a
    // section with a pole at z = 1, changing nothing.
    void steadyState(std::span<const double> frame)
    {
        if (frame.size() != channels_)
            throw Error(errorSizes);
        steadyStateOf([&](std::size_t c) { return std::complex<double>(frame[c], 0.0); });
    }

    void steadyState(std::span<const std::complex<double>> frame)
    {
        if (frame.size() != channels_)
            throw Error(errorSizes);
        steadyStateOf([&](std::size_t c) { return frame[c]; });
    }

    // in the C library's layout, documented at the top of this header
    std::span<double> state() noexcept
    {
        return {values_.data() + sectionValues(), 2 * width() * sections_ * channels_};
    }
    std::span<const double> state() const noexcept
    {
        return {values_.data() + sectionValues(), 2 * width() * sections_ * channels_};
    }

    std::size_t channels() const noexcept { return channels_; }
    std::size_t sections() const noexcept { return sections_; }
    Form form() const noexcept { return form_; }
    bool complexSections() const noexcept { return complexSections_; }

private:
    struct Storage {};

    // Storage for rowValues doubles of rows (6 a section) in each of two planes, the state and
    // one channel's scratch: the one allocation, made before the sections are checked.
    Sosfilt(Storage, Form form, bool complexSections, std::size_t rowValues,
            std::size_t channels)
        : sections_(rowValues / 6), channels_(channels), form_(form),
          complexSections_(complexSections)
    {
        if (form != Form::direct && form != Form::transposed && form != Form::exact)
            throw Error(errorForm);
        if (channels == 0)
            throw Error(errorSizes);
        // A section's doubles, at most: 2 planes of a row, 2 halves of 4 values of state for each
        // channel and for the scratch.
        if (channels > SIZE_MAX / 64)
            throw Error(TARQUEN_ERROR_TOO_LARGE);
        const std::size_t perSection = 2 * 6 + 2 * 4 * (channels + 1);
        if (sections_ > SIZE_MAX / sizeof(double) / perSection)
            throw Error(TARQUEN_ERROR_TOO_LARGE);
        values_.assign(2 * rowPlane() + 2 * width() * sections_ * (channels + 1), 0.0);
    }

    std::size_t width() const noexcept { return form_ == Form::exact ? 4 : 2; }
    // Doubles a plane of sections takes: rows (6) or, in the direct form, (c0 .. c4).
    std::size_t rowPlane() const noexcept { return 6 * sections_; }
    std::size_t sectionValues() const noexcept { return values_.empty() ? 0 : 2 * rowPlane(); }
    double* sectionsRe() noexcept { return values_.data(); }
    const double* sectionsRe() const noexcept { return values_.data(); }
    const double* sectionsIm() const noexcept { return values_.data() + rowPlane(); }
    double* scratch() noexcept { return state().data() + state().size(); }

    // The C library's check of scipy's rows (count, sizes, a0 == 1), on a call with no data.
    void refuseRows(const double* re, const double* im) const
    {
        if (sections_ == 0)
            throw Error(TARQUEN_ERROR_NO_SECTIONS);
        detail::check(im ? tarquenSosfiltComplex(re, im, sections_, nullptr, nullptr, nullptr,
                                                 nullptr, 0, 0, 0, 0, nullptr)
                         : tarquenSosfiltReal(re, sections_, nullptr, nullptr, 0, 0, 0, 0,
                                              nullptr));
    }

    // Checked rows into the plane at `to` (which may be `from`) in the form's layout: as they
    // are, or for the direct form as (-a1, -a2, b0, b1, b2), negation being exact.
    void placeRows(const double* from, double* to) noexcept
    {
        if (form_ != Form::direct) {
            if (to != from)
                std::memcpy(to, from, rowPlane() * sizeof(double));
            return;
        }
        for (std::size_t k = 0; k < sections_; ++k) {
            const double row[6] = {from[6 * k], from[6 * k + 1], from[6 * k + 2],
                                   from[6 * k + 3], from[6 * k + 4], from[6 * k + 5]};
            double* s = to + 5 * k;
            s[0] = -row[4];
            s[1] = -row[5];
            s[2] = row[0];
            s[3] = row[1];
            s[4] = row[2];
        }
    }

    // The module's sections as they are, real or complex (count values then), after the C
    // library's check of them on a call with no data.
    void placeSections(std::span<const double> real, const std::complex<double>* complex,
                       std::size_t count = 0)
    {
        const std::size_t size = complex ? count : real.size();
        if (size % 5 || size / 5 != sections_)
            throw Error(errorSizes);
        double* re = sectionsRe();
        double* im = re + rowPlane();
        for (std::size_t i = 0; i < size; ++i) {
            re[i] = complex ? complex[i].real() : real[i];
            im[i] = complex ? complex[i].imag() : 0.0;
        }
        if (sections_ == 0)
            throw Error(TARQUEN_ERROR_NO_SECTIONS);
        detail::check(complex ? tarquenFilterComplex(re, im, sections_, nullptr, nullptr, nullptr,
                                                     nullptr, 0, 0, 0, 0, nullptr)
                              : tarquenFilterReal(re, sections_, nullptr, nullptr, 0, 0, 0, 0,
                                                  nullptr));
    }

    std::size_t framesOf(std::size_t in, std::size_t out) const
    {
        if (in != out || (channels_ ? in % channels_ : in) != 0)
            throw Error(errorSizes);
        return channels_ ? in / channels_ : 0;
    }

    // What the C library cannot see of a planar call, since it gets one channel at a time: the
    // pointer lists' sizes, and that no channel's call would be refused once others have run.
    template <class In, class Out>
    void refusePlanar(std::span<In* const> in, std::span<Out* const> out, std::size_t frames,
                      std::size_t valueSize) const
    {
        if (in.size() != channels_ || out.size() != channels_)
            throw Error(errorSizes);
        if (frames == 0)
            return;
        if (frames > PTRDIFF_MAX / valueSize)
            throw Error(TARQUEN_ERROR_TOO_LARGE);
        for (std::size_t c = 0; c < channels_; ++c) {
            if (!in[c] || !out[c])
                throw Error(TARQUEN_ERROR_NULL_POINTER);
            const auto x = reinterpret_cast<std::uintptr_t>(in[c]);
            const auto y = reinterpret_cast<std::uintptr_t>(out[c]);
            if (x != y && (x < y ? y - x : x - y) < frames * valueSize)
                throw Error(TARQUEN_ERROR_OVERLAPPING_DATA);
        }
    }

    int callReal(const double* x, double* y, std::size_t rows, std::size_t columns,
                 std::ptrdiff_t rowStride, std::ptrdiff_t columnStride, double* state) const
    {
        const double* s = sectionsRe();
        const std::size_t n = sections_;
        switch (form_) {
        case Form::direct:
            return tarquenFilterReal(s, n, x, y, rows, columns, rowStride, columnStride, state);
        case Form::transposed:
            return tarquenSosfiltReal(s, n, x, y, rows, columns, rowStride, columnStride, state);
        case Form::exact:
            return tarquenSosfiltExactReal(s, n, x, y, rows, columns, rowStride, columnStride,
                                           state);
        }
        return TARQUEN_ERROR_NULL_POINTER;
    }

    int callComplex(const double* xRe, const double* xIm, double* yRe, double* yIm,
                    std::size_t rows, std::size_t columns, std::ptrdiff_t rowStride,
                    std::ptrdiff_t columnStride, double* state) const
    {
        const double* re = sectionsRe();
        const double* im = sectionsIm();
        const std::size_t n = sections_;
        switch (form_) {
        case Form::direct:
            return complexSections_
                       ? tarquenFilterComplex(re, im, n, xRe, xIm, yRe, yIm, rows, columns,
                                              rowStride, columnStride, state)
                       : tarquenFilterSplit(re, n, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                                            columnStride, state);
        case Form::transposed:
            return complexSections_
                       ? tarquenSosfiltComplex(re, im, n, xRe, xIm, yRe, yIm, rows, columns,
                                               rowStride, columnStride, state)
                       : tarquenSosfiltSplit(re, n, xRe, xIm, yRe, yIm, rows, columns, rowStride,
                                             columnStride, state);
        case Form::exact:
            return complexSections_
                       ? tarquenSosfiltExactComplex(re, im, n, xRe, xIm, yRe, yIm, rows, columns,
                                                    rowStride, columnStride, state)
                       : tarquenSosfiltExactSplit(re, n, xRe, xIm, yRe, yIm, rows, columns,
                                                  rowStride, columnStride, state);
        }
        return TARQUEN_ERROR_NULL_POINTER;
    }

    // Each section's values for a unit input, in the scratch slice (so that a refusal changes
    // nothing), then times each channel's value, valueOf(c).
    template <class ValueOf>
    void steadyStateOf(ValueOf valueOf)
    {
        if (complexSections_)
            unitValues<std::complex<double>>();
        else
            unitValues<double>();
        const std::size_t slice = width() * sections_, half = slice * channels_;
        const double* unitRe = scratch();
        const double* unitIm = unitRe + slice;
        double* state = this->state().data();
        for (std::size_t c = 0; c < channels_; ++c) {
            const std::complex<double> v = valueOf(c);
            for (std::size_t i = 0; i < slice; ++i) {
                // Real sections scale each plane apart; a real value leaves the second half zero.
                double re = unitRe[i] * v.real();
                double im = v.imag() == 0.0 ? 0.0 : unitRe[i] * v.imag();
                if (complexSections_) {
                    const auto value = std::complex<double>(unitRe[i], unitIm[i]) * v;
                    re = value.real(), im = value.imag();
                }
                // The exact form's low parts stay zero.
                const bool low = width() == 4 && i % 2 == 1;
                state[slice * c + i] = low ? 0.0 : re;
                state[half + slice * c + i] = low ? 0.0 : im;
            }
        }
    }

    // Section by section as scipy's sosfilt_zi goes: a section's values for a unit input, times
    // the product of the DC gains (b0 + b1 + b2) / ((1 + a1) + a2) of the sections before it.
    template <class T>
    void unitValues()
    {
        double* unitRe = scratch();
        double* unitIm = unitRe + width() * sections_;
        const bool direct = form_ == Form::direct;
        const std::size_t stride = direct ? 5 : 6;
        T scale = 1.0;
        for (std::size_t k = 0; k < sections_; ++k) {
            auto at = [&](std::size_t i) { return coefficient<T>(stride * k + i); };
            const T b0 = at(direct ? 2 : 0), b1 = at(direct ? 3 : 1), b2 = at(direct ? 4 : 2);
            const T a1 = direct ? -at(0) : at(4), a2 = direct ? -at(1) : at(5);
            const T divisor = (1.0 + a1) + a2;
            if (divisor == 0.0)
                throw Error(errorNoSteadyState);
            T z1, z2;
            if (direct) {
                // s1 = s2 = w, with w = (c0 w + v) + c1 w for the section's constant input v.
                z1 = z2 = scale / divisor;
            } else {
                sectionRest(b0, b1, b2, a1, a2, z1, z2);
                z1 = scale * z1;
                z2 = scale * z2;
            }
            const std::size_t first = width() * k, second = first + width() / 2;
            unitRe[first] = std::real(z1), unitIm[first] = std::imag(z1);
            unitRe[second] = std::real(z2), unitIm[second] = std::imag(z2);
            scale *= ((b0 + b1) + b2) / divisor;
        }
    }

    template <class T>
    T coefficient(std::size_t i) const noexcept
    {
        if constexpr (std::is_same_v<T, double>)
            return sectionsRe()[i];
        else
            return T(sectionsRe()[i], sectionsIm()[i]);
    }

    // One section's transposed-form state at rest for a unit input: scipy's lfilter_zi, the
    // solution of (I - A^T) z = (b1 - a1 b0, b2 - a2 b0), A the companion matrix of (1, a1, a2),
    // that is [[1 + a1, -1], [a2, 1]] z = rhs, by elimination with partial pivoting as LAPACK's
    // solve does it (its rounding can differ in the last bits: it scales by a reciprocal).
    template <class T>
    static void sectionRest(T b0, T b1, T b2, T a1, T a2, T& z1, T& z2)
    {
        T m[2][2] = {{1.0 + a1, T(-1.0)}, {a2, T(1.0)}};
        T r[2] = {b1 - a1 * b0, b2 - a2 * b0};
        auto size = [](T v) { return std::abs(std::real(v)) + std::abs(std::imag(v)); };
        if (size(m[1][0]) > size(m[0][0])) {
            std::swap(m[0][0], m[1][0]);
            std::swap(m[0][1], m[1][1]);
            std::swap(r[0], r[1]);
        }
        const T l = m[1][0] / m[0][0];
        const T u = m[1][1] - l * m[0][1];
        z2 = (r[1] - l * r[0]) / u;
        z1 = (r[0] - m[0][1] * z2) / m[0][0];
    }

    std::vector<double> values_;   // sections (2 planes), state (2 halves), scratch
    std::size_t sections_ = 0;
    std::size_t channels_ = 0;
    Form form_ = Form::transposed;
    bool complexSections_ = false;
};

} // namespace tarquen

#endif
