/*
 * Turns a column-major matrix into text one row at a time, through a fixed buffer, so memory use
 * does not grow with the text. writeTextMatrix walks the values, formatValue and formatReal append
 * each at the buffer's end and return the new end, and full pieces go to the sink.
 * formatTextMatrix runs the same path with a sink that gathers a string.
 */
#include "textWriter.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>

namespace {
// Shortest text that reads back to the same bits; Inf and NaN spelled so, keeping their sign.
char* formatReal(char* out, char* limit, double value)
{
    if (std::isinf(value) || std::isnan(value)) {
        // A comparison with zero would miss the sign of a NaN.
        if (std::signbit(value))
            *out++ = '-';
        const char* word = std::isinf(value) ? "Inf" : "NaN";
        for (int k = 0; k < 3; ++k)
            *out++ = word[k];
        return out;
    }
    return std::to_chars(out, limit, value).ptr;
}

// The sign of im is written apart from its magnitude, so 1.5 with -0.0 gives 1.5-0j.
char* formatValue(char* out, char* limit, double re, const double* im)
{
    out = formatReal(out, limit, re);
    if (!im)
        return out;
    *out++ = std::signbit(*im) ? '-' : '+';
    out = formatReal(out, limit, std::fabs(*im));
    *out++ = 'j';
    return out;
}
} // namespace

bool writeTextMatrix(const double* re, const double* im, size_t rows, size_t columns,
                     char separator, const ByteSink& sink)
{
    constexpr size_t pieceBytes = size_t(1) << 20;
    // Two shortest doubles, two signs, 'j' and a separator fit in the 64 bytes past a piece.
    const std::unique_ptr<char[]> buffer(new char[pieceBytes + 64]);
    char* const limit = buffer.get() + pieceBytes + 64;
    char* end = buffer.get();
    for (size_t i = 0; columns > 0 && i < rows; ++i) {
        for (size_t j = 0; j < columns; ++j) {
            // In a 2-by-3 matrix, i = 1 and j = 2 give 2 * 2 + 1 = 5.
            const size_t at = j * rows + i;
            end = formatValue(end, limit, re[at], im ? im + at : nullptr);
            *end++ = j + 1 < columns ? separator : '\n';
            // Checked after each value, so a piece can end in the middle of a row.
            if (size_t(end - buffer.get()) >= pieceBytes) {
                if (!sink(std::string_view(buffer.get(), size_t(end - buffer.get()))))
                    return false;
                end = buffer.get();
            }
        }
    }
    // With nothing left over, the sink is not called again.
    return end == buffer.get() || sink(std::string_view(buffer.get(), size_t(end - buffer.get())));
}

std::string formatTextMatrix(const Matrix& matrix)
{
    std::string text;
    writeTextMatrix(matrix.re.data(), matrix.isComplex ? matrix.im.data() : nullptr, matrix.rows,
                    matrix.columns, ' ', [&](std::string_view piece) {
                        text += piece;
                        return true;
                    });
    return text;
}
