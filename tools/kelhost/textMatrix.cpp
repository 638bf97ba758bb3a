#include "textMatrix.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "memoryGuard.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

bool endsToken(char c, char separator)
{
    return isBlank(c) || isLineEnd(c) || c == separator;
}

// The bytes a value can be made of: digits, the point, signs, exponents, the imaginary units,
// the letters of Inf, Infinity and NaN, and parentheses. Any other byte makes its token wrong
// at once, so a text that is not a matrix is refused at its first bad byte.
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

// One value: a real number, `bi`, or `a+bi` / `a-bi`, where an omitted b is one, j may stand
// for i and the whole may be in parentheses.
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

// Values in the order they are read (row-major), in blocks, so that storing one more never
// copies the ones before it.
class ValueBlocks {
public:
    void push(double value)
    {
        if (size_ % blockSize == 0)
            blocks_.emplace_back(new double[blockSize]);
        blocks_[size_ / blockSize][size_ % blockSize] = value;
        ++size_;
    }

    void pushZeros(size_t count)
    {
        for (size_t k = 0; k < count; ++k)
            push(0.0);
    }

    double operator[](size_t k) const { return blocks_[k / blockSize][k % blockSize]; }

    void clear()
    {
        blocks_.clear();
        size_ = 0;
    }

private:
    static constexpr size_t blockSize = size_t(1) << 15;
    std::vector<std::unique_ptr<double[]>> blocks_;
    size_t size_ = 0;
};

std::string_view trimmed(std::string_view field)
{
    while (!field.empty() && isBlank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && isBlank(field.back()))
        field.remove_suffix(1);
    return field;
}

// The fields of a CSV line, split outside double quotes at delimiter, or at every run of
// blanks when the delimiter is a space.
std::vector<std::string_view> csvFields(std::string_view line, char delimiter)
{
    if (delimiter == ' ')
        line = trimmed(line);
    std::vector<std::string_view> fields;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && delimiter == ' ' && isBlank(line[i])) {
            fields.push_back(line.substr(start, i - start));
            while (i + 1 < line.size() && isBlank(line[i + 1]))
                ++i;
            start = i + 1;
        } else if (!quoted && line[i] == delimiter) {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    fields.push_back(line.substr(start));
    return fields;
}

// The first of ',', ';' or a tab outside double quotes; failing those a space (runs of blanks
// separating) when the line holds more than one blank-separated field, else ','.
char csvDelimiterOf(std::string_view line)
{
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ',' || c == ';' || c == '\t'))
            return c;
    }
    return csvFields(line, ' ').size() > 1 ? ' ' : ',';
}

// Whether a line of a CSV text holds nothing but blanks and a comment.
bool holdsNothing(std::string_view line)
{
    line = trimmed(line);
    return line.empty() || line.front() == '#';
}

// A field in one pair of double quotes, as spreadsheets quote what they write, without them.
std::string_view unquoted(std::string_view field)
{
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        field = field.substr(1, field.size() - 2);
    return field;
}

// A header names the columns: no field of it begins with a number (`1 234` does, `Ch 1` does
// not), so that a line with a number in it is data and any fault in it is reported, never
// dropped. A lone imaginary unit (`i`, `-j`) is taken for a name there, as columns are far more
// often called i and j than filled with them.
bool isHeader(std::string_view line, char delimiter)
{
    for (std::string_view field : csvFields(line, delimiter)) {
        field = trimmed(unquoted(trimmed(field)));
        field = field.substr(0, field.find_first_of(" \t\v\f"));
        if (field.find_first_not_of("+-ij()") == std::string_view::npos)
            continue;
        double re, im;
        bool hasImaginary;
        std::string message;
        if (readValue(field, re, im, hasImaginary, message))
            return false;
    }
    return true;
}

// A value no real text needs to be longer than; a longer token is refused rather than kept.
constexpr size_t longestValue = 4096;
} // namespace

struct TextMatrixReader::State {
    bool csv;
    bool failed = false;
    TextMatrixError error;

    size_t line = 1, column = 0; // column: bytes of this line already taken
    std::string heldMark;        // the first bytes while they may be a byte-order mark
    bool markSettled = false;
    bool afterCarriageReturn = false, inComment = false;

    bool inToken = false; // a token begun in an earlier piece, held in token
    std::string token;
    size_t tokenColumn = 0;

    size_t rowValues = 0, commaColumn = 0, valueEnd = 0;
    bool commaPending = false;

    bool headerPending; // CSV: no line holding something seen yet
    std::string firstLine;
    std::string header;
    char separator = ',';
    // CSV split by ',', ';' or a tab: a field is exactly what lies between two separators,
    // blanks around its value allowed.
    bool exactFields = false;
    // What each byte is to a token, for the separator in use.
    enum ByteKind : unsigned char { badInValue, inValue, endOfToken };
    ByteKind kinds[256];

    size_t rows = 0, columns = 0, count = 0;
    bool isComplex = false;
    ValueBlocks re, im;

    explicit State(bool csvText) : csv(csvText), headerPending(csvText) { useSeparator(','); }

    void useSeparator(char c)
    {
        separator = c;
        exactFields = csv && c != ' ';
        for (int byte = 0; byte < 256; ++byte) {
            const char b = char(byte);
            kinds[byte] = endsToken(b, separator)    ? endOfToken
                          : mayBeInValue(b)          ? inValue
                          : csv && b == '"'          ? inValue
                                                     : badInValue;
        }
    }

    // Whether c separates values here: the separator, a blank where blanks separate.
    bool isSeparator(char c) const { return exactFields ? c == separator : c == separator && !isBlank(c); }

    ByteKind kindOf(char c) const { return kinds[static_cast<unsigned char>(c)]; }

    bool fail(size_t where, std::string message)
    {
        failed = true;
        error.line = line;
        error.column = where;
        error.message = std::move(message);
        return false;
    }

    std::string separatorText() const
    {
        return separator == '\t' ? "a tab" : std::string("'") + separator + "'";
    }

    bool takeValue(std::string_view text, size_t where)
    {
        double valueRe, valueIm;
        bool hasImaginary;
        std::string message;
        if (!readValue(csv ? unquoted(text) : text, valueRe, valueIm, hasImaginary, message))
            return fail(where, std::move(message));
        if (hasImaginary && !isComplex) {
            isComplex = true;
            im.pushZeros(count);
        }
        re.push(valueRe);
        if (isComplex)
            im.push(valueIm);
        ++count;
        ++rowValues;
        commaPending = false;
        valueEnd = where + text.size();
        return true;
    }

    // The token at the start of bytes holds a byte no value has: refused, showing as much of
    // the token as a message shows.
    bool refuseToken(std::string_view bytes)
    {
        std::string shown = token;
        for (size_t i = 0; i < bytes.size() && shown.size() <= 40 && kindOf(bytes[i]) != endOfToken;
             ++i)
            shown += bytes[i];
        return fail(tokenColumn, "expected a number, found " + quoted(shown));
    }

    bool endLine()
    {
        inComment = false;
        if (commaPending)
            return fail(commaColumn, "empty value after " + separatorText());
        if (rowValues > 0) {
            if (rows == 0)
                columns = rowValues;
            else if (rowValues != columns)
                return fail(valueEnd, "row has " + countOf(rowValues, "value") +
                                          "; the first row has " + std::to_string(columns));
            ++rows;
        }
        rowValues = 0;
        ++line;
        column = 0;
        return true;
    }

    // Takes the bytes of a token from the start of bytes as far as it goes; returns how many.
    // A token that reaches the end of bytes is held until the next piece ends it.
    bool continueToken(std::string_view bytes, size_t& taken)
    {
        size_t end = 0;
        ByteKind kind;
        while (end < bytes.size() && (kind = kindOf(bytes[end])) != endOfToken) {
            if (kind == badInValue) {
                token.append(bytes.data(), end);
                return refuseToken(bytes.substr(end));
            }
            ++end;
        }
        if (token.size() + end > longestValue)
            return fail(tokenColumn,
                        "a value longer than " + std::to_string(longestValue) + " bytes");
        taken = end;
        column += end;
        if (end == bytes.size()) {
            token.append(bytes.data(), end);
            inToken = true;
            return true;
        }
        inToken = false;
        if (token.empty())
            return takeValue(bytes.substr(0, end), tokenColumn);
        token.append(bytes.data(), end);
        const bool read = takeValue(token, tokenColumn);
        token.clear();
        return read;
    }

    // The matrix text proper, after any mark and header.
    bool readBody(std::string_view bytes)
    {
        size_t i = 0;
        while (i < bytes.size()) {
            const char c = bytes[i];
            if (afterCarriageReturn) {
                afterCarriageReturn = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (inToken) {
                size_t taken = 0;
                if (!continueToken(bytes.substr(i), taken))
                    return false;
                i += taken;
                continue;
            }
            if (isLineEnd(c)) {
                if (!endLine())
                    return false;
                afterCarriageReturn = c == '\r';
                ++i;
                continue;
            }
            if (inComment || c == '#' || (isBlank(c) && !isSeparator(c))) {
                inComment = inComment || c == '#';
                ++column;
                ++i;
                continue;
            }
            const size_t where = column + 1;
            if (isSeparator(c)) {
                if (rowValues == 0 || commaPending)
                    return fail(where, "empty value before " + separatorText());
                commaPending = true;
                commaColumn = where;
                ++column;
                ++i;
                continue;
            }
            if (exactFields && rowValues > 0 && !commaPending)
                return fail(where, "a blank inside a field; fields are separated by " +
                                       separatorText());
            if (rows > 0 && rowValues == columns)
                return fail(where, "row has more values than the first row, which has " +
                                       countOf(columns, "value"));
            tokenColumn = where;
            size_t taken = 0;
            if (!continueToken(bytes.substr(i), taken))
                return false;
            i += taken;
        }
        return true;
    }

    // CSV: the first line that holds something is held back until it is whole, then taken as
    // the header or read as the first row. A byte no header has ends the wait at once.
    bool readCsv(std::string_view bytes)
    {
        while (headerPending && !bytes.empty()) {
            size_t end = 0;
            while (end < bytes.size() && !isLineEnd(bytes[end]) &&
                   (static_cast<unsigned char>(bytes[end]) >= 0x20 || bytes[end] == '\t') &&
                   bytes[end] != 0x7f)
                ++end;
            firstLine.append(bytes.data(), end);
            bytes.remove_prefix(end);
            if (bytes.empty())
                return true;
            const bool lineEnds = isLineEnd(bytes.front());
            if (lineEnds && holdsNothing(firstLine)) {
                const std::string line = std::move(firstLine);
                firstLine.clear();
                if (!readBody(line) || !readBody(bytes.substr(0, 1)))
                    return false;
                bytes.remove_prefix(1);
                continue;
            }
            if (!settleHeader(lineEnds))
                return false;
        }
        return readBody(bytes);
    }

    bool settleHeader(bool lineIsWhole)
    {
        headerPending = false;
        useSeparator(csvDelimiterOf(firstLine));
        const std::string line = std::move(firstLine);
        firstLine.clear();
        if (lineIsWhole && !holdsNothing(line) && isHeader(line, separator)) {
            header = line;
            column = line.size();
            return true;
        }
        return readBody(line);
    }

    // Everything but a possible byte-order mark, which some editors write first.
    bool readText(std::string_view bytes)
    {
        static constexpr std::string_view mark = "\xEF\xBB\xBF";
        while (!markSettled && !bytes.empty()) {
            if (bytes.front() != mark[heldMark.size()]) {
                markSettled = true;
                const std::string held = std::move(heldMark);
                if (!readAfterMark(held))
                    return false;
                break;
            }
            heldMark += bytes.front();
            bytes.remove_prefix(1);
            if (heldMark.size() == mark.size())
                markSettled = true;
        }
        return bytes.empty() || readAfterMark(bytes);
    }

    bool readAfterMark(std::string_view bytes) { return csv ? readCsv(bytes) : readBody(bytes); }

    bool finish()
    {
        if (!markSettled) {
            markSettled = true;
            const std::string held = std::move(heldMark);
            if (!readAfterMark(held))
                return false;
        }
        if (headerPending && !settleHeader(true))
            return false;
        if (inToken) {
            inToken = false;
            const std::string last = std::move(token);
            token.clear();
            if (!takeValue(last, tokenColumn))
                return false;
        }
        if (!endLine())
            return false;
        --line;
        if (rows == 0)
            columns = 0;
        return true;
    }

    bool outOfMemory()
    {
        failed = true;
        error.line = line;
        error.column = column + 1;
        error.message = "not enough memory for the matrix";
        error.outOfMemory = true;
        re.clear();
        im.clear();
        return false;
    }

    void store(Matrix& matrix)
    {
        matrix.re.resize(count);
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < columns; ++j)
                matrix.re[j * rows + i] = re[i * columns + j];
        if (isComplex) {
            matrix.im.resize(count);
            for (size_t i = 0; i < rows; ++i)
                for (size_t j = 0; j < columns; ++j)
                    matrix.im[j * rows + i] = im[i * columns + j];
        }
        matrix.rows = rows;
        matrix.columns = columns;
        matrix.isComplex = isComplex;
        matrix.layout.header = header;
        matrix.layout.delimiter = separator;
        re.clear();
        im.clear();
    }
};

TextMatrixReader::TextMatrixReader(bool csv) : state_(std::make_unique<State>(csv)) {}

TextMatrixReader::~TextMatrixReader() = default;

namespace {
// Runs a step of a reader that has not failed yet; memory running out fails the reader.
template <typename ReaderState, typename Step>
bool guarded(ReaderState& state, const Step& step)
{
    return !state.failed && guardMemory(step, [&] { return state.outOfMemory(); });
}
} // namespace

bool TextMatrixReader::feed(std::string_view bytes)
{
    return guarded(*state_, [&] { return state_->readText(bytes); });
}

bool TextMatrixReader::finish()
{
    return guarded(*state_, [&] { return state_->finish(); });
}

bool TextMatrixReader::take(Matrix& matrix)
{
    matrix = Matrix{};
    const bool taken = guarded(*state_, [&] {
        state_->store(matrix);
        return true;
    });
    if (!taken)
        matrix = Matrix{};
    return taken;
}

const TextMatrixError& TextMatrixReader::error() const { return state_->error; }

size_t TextMatrixReader::valuesRead() const { return state_->count; }

namespace {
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

bool parseTextMatrix(std::string_view text, Matrix& matrix, TextMatrixError& error, bool csv)
{
    TextMatrixReader reader(csv);
    const bool read = reader.feed(text) && reader.finish() && reader.take(matrix);
    error = read ? TextMatrixError{} : reader.error();
    if (!read)
        matrix = Matrix{};
    return read;
}

size_t csvFieldCount(std::string_view line, char delimiter)
{
    return csvFields(line, delimiter).size();
}

bool writeTextMatrix(const double* re, const double* im, size_t rows, size_t columns,
                     char separator, const ByteSink& sink)
{
    constexpr size_t pieceBytes = size_t(1) << 20;
    // Two shortest doubles, two signs, 'i' and a separator fit in the 64 bytes past a piece.
    const std::unique_ptr<char[]> buffer(new char[pieceBytes + 64]);
    char* const limit = buffer.get() + pieceBytes + 64;
    char* end = buffer.get();
    for (size_t i = 0; columns > 0 && i < rows; ++i) {
        for (size_t j = 0; j < columns; ++j) {
            const size_t at = j * rows + i;
            end = formatValue(end, limit, re[at], im ? im + at : nullptr);
            *end++ = j + 1 < columns ? separator : '\n';
            if (size_t(end - buffer.get()) >= pieceBytes) {
                if (!sink(std::string_view(buffer.get(), size_t(end - buffer.get()))))
                    return false;
                end = buffer.get();
            }
        }
    }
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
