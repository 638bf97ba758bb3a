// Real-time blocks from C: a stream of interleaved stereo frames in blocks of 64, the state
// carried from block to block, through tarquenSosfiltReal, beside a plain loop of the same
// arithmetic (scipy's transposed step, every product rounded, the sums left to right, so the same
// bits) and beside one tarquenSosfiltReal call on the whole stream. The three results are checked
// equal (exit status 1 where they differ). Prints one JSON object a way and cascade length: ns
// the median nanoseconds a block over rounds that take every way in turn.
//
//     benchStereoBlocks [--rounds N] [--batch-ms M]
#include <tarquen/filter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sideBySide.h"
#include "tests/randomCascades.h"
#include "tests/referenceSosfilt.h"

namespace {

constexpr size_t channels = 2, frames = 64, blocks = 256;

// The loop a user would write for a block: each channel through each section in turn, sample by
// sample, the state (z1, z2) of section k of channel j at 2(Lj + k).
void plainBlock(const double* sos, size_t L, const double* x, double* y, double* zi)
{
    for (size_t j = 0; j < channels; ++j)
        for (size_t i = 0; i < frames; ++i) {
            double v = x[i * channels + j];
            for (size_t k = 0; k < L; ++k) {
                const double* row = sos + 6 * k;
                double* z = zi + 2 * (L * j + k);
                const double out = row[0] * v + z[0];
                z[0] = (row[1] * v - row[4] * out) + z[1];
                z[1] = row[2] * v - row[5] * out;
                v = out;
            }
            y[i * channels + j] = v;
        }
}

} // namespace

int main(int argc, char** argv)
{
    SideBySide timing;
    timing.batchNs = 1e7;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds")
            timing.rounds = std::atoi(argv[i + 1]);
        else if (flag == "--batch-ms")
            timing.batchNs = std::atof(argv[i + 1]) * 1e6;
        else
            break;
    }
    if (argc % 2 == 0 || timing.rounds < 1 || timing.batchNs <= 0) {
        std::fprintf(stderr, "usage: benchStereoBlocks [--rounds N] [--batch-ms M]\n");
        return 2;
    }
    std::mt19937_64 random(5);
    const size_t n = channels * frames * blocks;
    const std::vector<double> x = randomValues(random, n);
    const std::vector<double> sos = referenceSosfilt::rowsOf(randomStableSections(random, 8));
    const ptrdiff_t stride = ptrdiff_t(channels);
    bool allSame = true;
    for (size_t L : {1, 2, 4, 8}) {
        std::vector<double> inBlocks(n), plain(n), whole(n), zi(2 * L * channels);
        auto library = [&] {
            std::fill(zi.begin(), zi.end(), 0.0);
            for (size_t b = 0; b < blocks; ++b) {
                const size_t at = b * frames * channels;
                tarquenSosfiltReal(sos.data(), L, &x[at], &inBlocks[at], frames, channels, stride,
                                   1, zi.data());
            }
        };
        auto loop = [&] {
            std::fill(zi.begin(), zi.end(), 0.0);
            for (size_t b = 0; b < blocks; ++b) {
                const size_t at = b * frames * channels;
                plainBlock(sos.data(), L, &x[at], &plain[at], zi.data());
            }
        };
        auto oneCall = [&] {
            std::fill(zi.begin(), zi.end(), 0.0);
            tarquenSosfiltReal(sos.data(), L, x.data(), whole.data(), frames * blocks, channels,
                               stride, 1, zi.data());
        };
        library();
        loop();
        oneCall();
        const bool same = std::memcmp(inBlocks.data(), plain.data(), n * sizeof(double)) == 0 &&
                          std::memcmp(inBlocks.data(), whole.data(), n * sizeof(double)) == 0;
        allSame = allSame && same;
        const std::vector<double> ns = timing.medianNs({library, loop, oneCall});
        const char* ways[] = {"blocks", "plain", "oneCall"};
        for (size_t w = 0; w < 3; ++w)
            std::printf("{\"group\": \"stereo\", \"way\": \"%s\", \"frames\": %zu, \"channels\": "
                        "%zu, \"sections\": %zu, \"ns\": %.1f, \"bits\": %s}\n",
                        ways[w], frames, channels, L, ns[w] / double(blocks),
                        same ? "true" : "false");
        std::fflush(stdout);
    }
    return allSame ? 0 : 1;
}
