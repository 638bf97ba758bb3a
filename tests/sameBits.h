// Bit-for-bit comparison of doubles, free of any test framework so that the fuzzers share it.
#ifndef TARQUEN_TESTS_SAMEBITS_H
#define TARQUEN_TESTS_SAMEBITS_H

#include <cmath>
#include <cstdint>
#include <cstring>

inline uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Equal bit for bit; two NaNs count as equal whatever their payloads, since the order of an
// operation's operands may pick either payload.
inline bool sameBits(double a, double b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

#endif
