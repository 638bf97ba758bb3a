// A real-time chain as an audio program runs it: stereo at 48 kHz, blocks of 64 frames handed to
// a callback that filters them in place through a 50 Hz notch and a 4 kHz low-pass, allocating
// nothing. The signal is made here: a tone in each channel (440 Hz left, 1 kHz right) with 50 Hz
// hum and a 12 kHz whistle on both. It prints each component's level after the chain.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <vector>

#include <tarquen/filter.hpp>

namespace {

constexpr double rate = 48000.0;
constexpr std::size_t channels = 2, blockFrames = 64;

// One section as scipy's row (b0, b1, b2, 1, a1, a2), from the numerator and denominator of a
// second-order design, divided through by the denominator's leading coefficient.
void addSection(std::vector<double>& sos, const double (&b)[3], const double (&a)[3])
{
    sos.insert(sos.end(), {b[0] / a[0], b[1] / a[0], b[2] / a[0], 1.0, a[1] / a[0], a[2] / a[0]});
}

// A notch (quality notchQ) and a second-order Butterworth low-pass, each by the bilinear
// transform.
std::vector<double> notchThenLowPass(double notch, double notchQ, double cutoff)
{
    std::vector<double> sos;
    double w = 2 * std::numbers::pi * notch / rate, alpha = std::sin(w) / (2 * notchQ);
    addSection(sos, {1, -2 * std::cos(w), 1}, {1 + alpha, -2 * std::cos(w), 1 - alpha});
    w = 2 * std::numbers::pi * cutoff / rate, alpha = std::sin(w) / std::numbers::sqrt2;
    const double c = std::cos(w);
    addSection(sos, {(1 - c) / 2, 1 - c, (1 - c) / 2}, {1 + alpha, -2 * c, 1 - alpha});
    return sos;
}

struct Component {
    double frequency, amplitude[channels];
};
const Component components[] = {
    {440, {0.5, 0}}, {1000, {0, 0.5}}, {50, {0.3, 0.3}}, {12000, {0.2, 0.2}}};

// What the sound card would hand over: frames interleaved, left then right.
void nextInput(std::span<double> block, std::size_t firstFrame)
{
    for (std::size_t i = 0; i < block.size() / channels; ++i) {
        const double t = double(firstFrame + i) / rate;
        for (std::size_t ch = 0; ch < channels; ++ch) {
            double v = 0;
            for (const Component& c : components)
                v += c.amplitude[ch] * std::sin(2 * std::numbers::pi * c.frequency * t);
            block[i * channels + ch] = v;
        }
    }
}

// The amplitude of frequency f in one channel of interleaved frames, by correlation.
double amplitudeOf(std::span<const double> frames, std::size_t ch, std::size_t firstFrame,
                   double f)
{
    double re = 0, im = 0;
    const std::size_t n = frames.size() / channels;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 2 * std::numbers::pi * f * double(firstFrame + i) / rate;
        re += frames[i * channels + ch] * std::cos(phase);
        im += frames[i * channels + ch] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(n);
}

} // namespace

int main()
{
    tarquen::Sosfilt filter(notchThenLowPass(50, 10, 4000), channels);

    // Two seconds; the second one, past the notch's settling, is measured.
    const std::size_t total = 2 * std::size_t(rate);
    std::vector<double> output(total * channels);
    std::vector<double> block(blockFrames * channels);
    for (std::size_t first = 0; first < total; first += blockFrames) {
        nextInput(block, first);
        filter.process(block, block); // the callback's work: in place, no allocation
        std::copy(block.begin(), block.end(), output.begin() + first * channels);
    }

    const std::size_t from = total / 2;
    const auto measured = std::span<const double>(output).subspan(from * channels);
    for (std::size_t ch = 0; ch < channels; ++ch) {
        std::printf("%s:", ch == 0 ? "left" : "right");
        for (const Component& c : components)
            if (c.amplitude[ch] != 0) {
                const double out = amplitudeOf(measured, ch, from, c.frequency);
                std::printf("  %g Hz %.1f dB", c.frequency, 20 * std::log10(out / c.amplitude[ch]));
            }
        std::printf("\n");
    }
    return 0;
}
