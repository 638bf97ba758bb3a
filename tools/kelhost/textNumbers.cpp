#include "textNumbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace {
bool isSign(char c) { return c == '+' || c == '-'; }

// Whether an out-of-range decimal (digits, an optional point, an optional exponent) is too
// large rather than too small: its order of magnitude, the position of its first nonzero digit
// plus its exponent, is positive for the former. Exponents are clamped, since only the sign of
// the sum matters and either extreme is far past the range of a double.
bool isOverflow(const char* begin, const char* end)
{
    int64_t order = 0;
    bool seenPoint = false, seenDigit = false;
    const char* p = begin;
    for (; p < end && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.'); ++p) {
        if (*p == '.')
            seenPoint = true;
        else if (seenDigit)
            order += seenPoint ? 0 : 1;
        else if (*p != '0' || seenPoint) {
            seenDigit = *p != '0';
            order -= seenPoint ? 1 : 0;
        }
    }
    if (!seenDigit)
        return false;
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && isSign(*p))
            ++p;
        for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (exponent < 1000000000)
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    return order + exponent >= 0;
}

// An unsigned decimal, Inf or NaN at the start of [begin, end), rounded to the nearest double;
// returns the end of what was read, or null when there is no number there.
const char* readMagnitude(const char* begin, const char* end, double& value)
{
    if (begin == end || isSign(*begin))
        return nullptr;
    const auto [next, status] = std::from_chars(begin, end, value, std::chars_format::general);
    if (status == std::errc::result_out_of_range)
        value = isOverflow(begin, next) ? HUGE_VAL : 0.0;
    else if (status != std::errc())
        return nullptr;
    return next;
}

const char* readSign(const char* p, const char* end, bool& negative)
{
    negative = p < end && *p == '-';
    return p < end && isSign(*p) ? p + 1 : p;
}

double withSign(bool negative, double value) { return negative ? -value : value; }
} // namespace

bool mayBeInValue(char c)
{
    switch (c) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': case '.': case '+': case '-': case 'e': case 'E': case 'i': case 'I': case 'j':
    case 'J': case 'n': case 'N': case 'a': case 'A': case 'f': case 'F': case 't': case 'T':
    case 'y': case 'Y': case '(': case ')':
        return true;
    default:
        return false;
    }
}

std::string quoted(std::string_view token)
{
    constexpr size_t shown = 40;
    std::string text = "'";
    for (size_t i = 0; i < token.size() && i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += char(c);
        } else {
            constexpr const char* digits = "0123456789abcdef";
            text += {'\\', 'x', digits[c >> 4], digits[c & 15]};
        }
    }
    if (token.size() > shown)
        text += "...";
    return text + "'";
}

bool readValue(std::string_view token, double& re, double& im, bool& hasImaginary,
               std::string& message)
{
    const std::string_view written = token;
    if (token.size() >= 2 && token.front() == '(' && token.back() == ')')
        token = token.substr(1, token.size() - 2);
    const char* p = token.data();
    const char* const end = p + token.size();
    auto isUnitTail = [&](const char* q) { return q + 1 == end && (*q == 'i' || *q == 'j'); };
    bool negative = false;
    p = readSign(p, end, negative);
    re = 0.0;
    im = 0.0;
    hasImaginary = false;
    if (p < end && isUnitTail(p)) {
        im = withSign(negative, 1.0);
        hasImaginary = true;
        return true;
    }
    double first = 0.0;
    p = readMagnitude(p, end, first);
    if (!p) {
        message = "expected a number, found " + quoted(written);
        return false;
    }
    if (p == end) {
        re = withSign(negative, first);
        return true;
    }
    if (isUnitTail(p)) {
        im = withSign(negative, first);
        hasImaginary = true;
        return true;
    }
    if (!isSign(*p)) {
        message = "expected a number, found " + quoted(written);
        return false;
    }
    re = withSign(negative, first);
    p = readSign(p, end, negative);
    hasImaginary = true;
    if (p < end && isUnitTail(p)) {
        im = withSign(negative, 1.0);
        return true;
    }
    double second = 0.0;
    p = readMagnitude(p, end, second);
    if (!p) {
        message = "expected a number, found " + quoted(written);
        return false;
    }
    if (!isUnitTail(p)) {
        message = "a complex value is written a+bi, found " + quoted(written);
        return false;
    }
    im = withSign(negative, second);
    return true;
}
