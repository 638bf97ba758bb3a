// Filters a signal through tarquen::Sosfilt in uneven blocks, for filterObjectAgainstSosfilt.py:
//
//     filterObjectBlocks direct|transposed|exact SECTIONS DATA CHANNELS SOS X Y STATE
//
// SECTIONS and DATA are each real or complex. SOS holds scipy's rows as raw doubles (complex
// ones as numpy keeps them, real and imaginary parts interleaved), X the frames interleaved, as
// raw doubles likewise. Y gets the result, STATE the final state in the C library's layout.
#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tarquen/filter.hpp>

namespace {

std::vector<double> readDoubles(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

void writeDoubles(const char* path, const double* values, std::size_t count)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values), std::streamsize(count * sizeof(double)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::fprintf(stderr, "usage: filterObjectBlocks direct|transposed|exact real|complex "
                             "real|complex CHANNELS SOS X Y STATE\n");
        return 2;
    }
    const tarquen::Form form = std::strcmp(argv[1], "direct") == 0  ? tarquen::Form::direct
                               : std::strcmp(argv[1], "exact") == 0 ? tarquen::Form::exact
                                                                    : tarquen::Form::transposed;
    const bool complexSections = std::strcmp(argv[2], "complex") == 0;
    const bool complexData = std::strcmp(argv[3], "complex") == 0;
    const std::size_t channels = std::strtoul(argv[4], nullptr, 10);
    const std::vector<double> sos = readDoubles(argv[5]);
    std::vector<double> x = readDoubles(argv[6]);
    try {
        tarquen::Sosfilt filter =
            complexSections
                ? tarquen::Sosfilt(std::span(reinterpret_cast<const std::complex<double>*>(
                                                 sos.data()), sos.size() / 2),
                                   channels, form)
                : tarquen::Sosfilt(sos, channels, form);
        const std::size_t width = complexData ? 2 : 1, frames = x.size() / width / channels;
        const std::size_t blocks[] = {1, 64, 7, 0, 200, 3};
        for (std::size_t first = 0, b = 0; first < frames; ++b) {
            const std::size_t count = std::min(blocks[b % std::size(blocks)], frames - first);
            double* block = x.data() + first * channels * width;
            if (complexData) {
                const std::span values(reinterpret_cast<std::complex<double>*>(block),
                                       count * channels);
                filter.process(values, values);
            } else {
                const std::span values(block, count * channels);
                filter.process(values, values);
            }
            first += count;
        }
        writeDoubles(argv[7], x.data(), x.size());
        writeDoubles(argv[8], filter.state().data(), filter.state().size());
    } catch (const tarquen::Error& e) {
        std::fprintf(stderr, "filterObjectBlocks: %s\n", e.what());
        return 1;
    }
    return 0;
}
