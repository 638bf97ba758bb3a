#include <cstdio>
#include <vector>
#include <tarquen/filter.hpp>

int main()
{
    const double sos[6] = {1.0, 1.0, 0.0, 1.0, -0.5, 0.0}; // scipy's row b0, b1, b2, a0, a1, a2
    tarquen::Sosfilt filter(sos, 1);                        // one channel, zero state
    std::vector<double> x = {1, 0, 0, 0, 0, 0, 0, 0}, y(8);
    try {
        for (std::size_t first = 0; first < 8; first += 4) // two pieces, the state carried
            filter.process(std::span(x).subspan(first, 4), std::span(y).subspan(first, 4));
    } catch (const tarquen::Error& e) {
        std::fprintf(stderr, "%s (code %d)\n", e.what(), e.code());
        return 1;
    }
    for (double v : y) std::printf("%g\n", v);
    std::printf("zf %g %g\n", filter.state()[0], filter.state()[1]);
    return 0;
}
