#include "textMatrix.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool endsToken(char c) { return isBlank(c) || c == ',' || c == '#' || c == '\n'; }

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

// The token as it can be shown in a message: bytes that do not print are escaped, and a long
// token is cut short.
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

std::string countOf(size_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// One value: a real number, `bi`, or `a+bi` / `a-bi`, where an omitted b is one.
bool readValue(std::string_view token, double& re, double& im, bool& hasImaginary,
               std::string& message)
{
    const char* p = token.data();
    const char* const end = p + token.size();
    auto isUnitTail = [&](const char* q) { return q + 1 == end && *q == 'i'; };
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
        message = "expected a number, found " + quoted(token);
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
        message = "expected a number, found " + quoted(token);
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
        message = "expected a number, found " + quoted(token);
        return false;
    }
    if (!isUnitTail(p)) {
        message = "a complex value is written a+bi, found " + quoted(token);
        return false;
    }
    im = withSign(negative, second);
    return true;
}

struct Reader {
    std::string_view text;
    TextMatrix& matrix;
    TextMatrixError& error;
    std::vector<double> re, im; // row-major while reading
    size_t line = 1;

    bool fail(size_t column, std::string message)
    {
        error.line = line;
        error.column = column;
        error.message = std::move(message);
        return false;
    }

    // Room for as many rows as the text would hold if every line were as long as the first,
    // so that a large matrix is not copied again and again as it grows. Never more values
    // than the text could hold at all, one digit and one separator each.
    void reserveLike(size_t firstLineBytes)
    {
        const size_t rowsGuess = text.size() / firstLineBytes + 1;
        const size_t most = text.size() / 2 + 1;
        reserveAtMost(re, rowsGuess > most / matrix.columns ? most : rowsGuess * matrix.columns);
    }

    // The guess may be far too large; then the vector simply grows as it is filled.
    static void reserveAtMost(std::vector<double>& values, size_t count)
    {
        try {
            values.reserve(count);
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
    }

    // Reads the line at [begin, end), without its newline.
    bool readLine(size_t begin, size_t end)
    {
        size_t count = 0;
        bool commaPending = false;
        size_t commaColumn = 0, valueEnd = 0;
        size_t i = begin;
        while (i < end) {
            const char c = text[i];
            if (c == '#')
                break;
            if (isBlank(c)) {
                ++i;
                continue;
            }
            const size_t column = i - begin + 1;
            if (c == ',') {
                if (count == 0 || commaPending)
                    return fail(column, "empty value before ','");
                commaPending = true;
                commaColumn = column;
                ++i;
                continue;
            }
            size_t tokenEnd = i;
            while (tokenEnd < end && !endsToken(text[tokenEnd]))
                ++tokenEnd;
            if (matrix.rows > 0 && count == matrix.columns)
                return fail(column, "row has more values than the first row, which has " +
                                        countOf(matrix.columns, "value"));
            double valueRe, valueIm;
            bool hasImaginary;
            std::string message;
            if (!readValue(text.substr(i, tokenEnd - i), valueRe, valueIm, hasImaginary,
                           message))
                return fail(column, std::move(message));
            if (hasImaginary && !matrix.isComplex) {
                matrix.isComplex = true;
                reserveAtMost(im, re.capacity());
                im.assign(re.size(), 0.0);
            }
            re.push_back(valueRe);
            if (matrix.isComplex)
                im.push_back(valueIm);
            ++count;
            commaPending = false;
            valueEnd = tokenEnd - begin + 1;
            i = tokenEnd;
        }
        if (commaPending)
            return fail(commaColumn, "empty value after ','");
        if (count == 0)
            return true;
        if (matrix.rows == 0) {
            matrix.columns = count;
            reserveLike(end - begin + 1);
        } else if (count != matrix.columns)
            return fail(valueEnd, "row has " + countOf(count, "value") + "; the first row has " +
                                      std::to_string(matrix.columns));
        size_t total;
        if (__builtin_mul_overflow(matrix.rows + 1, matrix.columns, &total))
            return fail(1, "matrix too large");
        ++matrix.rows;
        return true;
    }

    bool read()
    {
        size_t begin = 0;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") // a byte-order mark some editors write
            begin = 3;
        while (begin <= text.size()) {
            size_t end = text.find('\n', begin);
            if (end == std::string_view::npos)
                end = text.size();
            if (!readLine(begin, end))
                return false;
            begin = end + 1;
            ++line;
        }
        return true;
    }

    // The row-major values read, moved into the matrix in column-major order.
    void store()
    {
        const size_t rows = matrix.rows, columns = matrix.columns;
        matrix.re.resize(re.size());
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < columns; ++j)
                matrix.re[j * rows + i] = re[i * columns + j];
        if (matrix.isComplex) {
            matrix.im.resize(im.size());
            for (size_t i = 0; i < rows; ++i)
                for (size_t j = 0; j < columns; ++j)
                    matrix.im[j * rows + i] = im[i * columns + j];
        }
    }
};

// Shortest text that reads back to the same bits; Inf and NaN spelled so, keeping their sign.
char* formatReal(char* out, char* limit, double value)
{
    if (std::isinf(value) || std::isnan(value)) {
        if (std::signbit(value))
            *out++ = '-';
        const char* word = std::isinf(value) ? "Inf" : "NaN";
        for (int k = 0; k < 3; ++k)
            *out++ = word[k];
        return out;
    }
    return std::to_chars(out, limit, value).ptr;
}

char* formatValue(char* out, char* limit, double re, const double* im)
{
    out = formatReal(out, limit, re);
    if (!im)
        return out;
    *out++ = std::signbit(*im) ? '-' : '+';
    out = formatReal(out, limit, std::fabs(*im));
    *out++ = 'i';
    return out;
}
} // namespace

bool parseTextMatrix(std::string_view text, TextMatrix& matrix, TextMatrixError& error)
{
    matrix = TextMatrix{};
    error = TextMatrixError{};
    Reader reader{text, matrix, error, {}, {}};
    try {
        if (!reader.read()) {
            matrix = TextMatrix{};
            return false;
        }
        reader.store();
    } catch (const std::bad_alloc&) {
        matrix = TextMatrix{};
        return reader.fail(1, "not enough memory for the matrix");
    } catch (const std::length_error&) {
        matrix = TextMatrix{};
        return reader.fail(1, "not enough memory for the matrix");
    }
    if (matrix.rows == 0)
        matrix.columns = 0;
    return true;
}

void appendTextRows(std::string& text, const double* re, const double* im, size_t rows,
                    size_t columns, size_t firstRow, size_t endRow)
{
    // Two shortest doubles, two signs and 'i' fit in 64 bytes.
    char buffer[64];
    for (size_t i = firstRow; i < endRow; ++i) {
        for (size_t j = 0; j < columns; ++j) {
            const size_t at = j * rows + i;
            char* end = formatValue(buffer, buffer + sizeof buffer, re[at], im ? im + at : nullptr);
            *end++ = j + 1 < columns ? ' ' : '\n';
            text.append(buffer, end);
        }
    }
}

std::string formatTextMatrix(const TextMatrix& matrix)
{
    std::string text;
    if (matrix.columns == 0)
        return text;
    appendTextRows(text, matrix.re.data(), matrix.isComplex ? matrix.im.data() : nullptr,
                   matrix.rows, matrix.columns, 0, matrix.rows);
    return text;
}
