// The values of a text matrix: a real number (`1.5`, `-2e3`, `Inf`, `NaN`, in any case) or a
// complex one written `a+bj`, `a-bj` or `bj` with no space inside, `i` serving as well as `j` and
// one pair of parentheses allowed around it (`(1+2j)`); a coefficient of one may be left out
// (`j`, `-i`, `2+j`). A decimal is rounded to the nearest double, so a magnitude beyond the
// largest double reads as Inf and one below the smallest subnormal as zero, each keeping its
// sign.
#ifndef TARQUEN_TOOLS_KELHOST_TEXTNUMBERS_H
#define TARQUEN_TOOLS_KELHOST_TEXTNUMBERS_H

#include <string>
#include <string_view>

// Whether c can be part of a value: digits, the point, signs, exponents, the imaginary units,
// the letters of Inf, Infinity and NaN, and parentheses.
bool mayBeInValue(char c);

// One whole token as a value; false, with why in message, when it is not one.
bool readValue(std::string_view token, double& re, double& im, bool& hasImaginary,
               std::string& message);

// The token as a message shows it, in single quotes: bytes that do not print are escaped, and a
// long token is cut short.
std::string quoted(std::string_view token);

#endif
