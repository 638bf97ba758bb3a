// tarquen::Sosfilt::process beside the C call it makes, on the small blocks a real-time program
// hands over: nanoseconds a block, medians of rounds that alternate the two, and their ratio.
//
//     benchFilterObject [ROUNDS [BLOCKS]]     (default 21 rounds of 20000 blocks)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tarquen/filter.hpp>

namespace {

// A notch and a second-order low-pass, scipy's rows.
const double rows[] = {0.9984, -1.9967, 0.9984, 1.0, -1.9967, 0.9969,
                       0.0461, 0.0922, 0.0461, 1.0, -1.3073, 0.4918};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Run>
double nanosecondsABlock(std::size_t blocks, Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < blocks; ++b)
        run();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / double(blocks);
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t rounds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 21;
    const std::size_t blocks = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
    if (rounds == 0 || blocks == 0) {
        std::fprintf(stderr, "benchFilterObject: ROUNDS and BLOCKS are positive whole numbers\n");
        return 2;
    }
    std::printf("| channels | frames | Sosfilt::process ns | tarquenSosfiltReal ns | ratio |\n");
    std::printf("|---|---|---|---|---|\n");
    for (std::size_t channels : {1, 2, 8})
        for (std::size_t frames : {16, 64, 256}) {
            tarquen::Sosfilt filter(rows, channels);
            std::vector<double> block(frames * channels, 0.25), zi(2 * 2 * channels);
            std::vector<double> object, direct;
            const auto c = static_cast<std::ptrdiff_t>(channels);
            for (std::size_t r = 0; r < rounds; ++r) {
                object.push_back(nanosecondsABlock(blocks, [&] { filter.process(block, block); }));
                direct.push_back(nanosecondsABlock(blocks, [&] {
                    tarquenSosfiltReal(rows, 2, block.data(), block.data(), frames, channels, c,
                                       1, zi.data());
                }));
            }
            const double a = median(object), b = median(direct);
            std::printf("| %zu | %zu | %.1f | %.1f | %.3f |\n", channels, frames, a, b, a / b);
        }
    return 0;
}
