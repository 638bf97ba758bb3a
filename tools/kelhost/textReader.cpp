#include "textReader.h"

#include <string>
#include <vector>

#include "csvLines.h"
#include "textNumbers.h"

namespace {
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

bool endsToken(char c, char separator)
{
    return isBlank(c) || isLineEnd(c) || c == separator;
}

std::string countOf(size_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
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

// A value no real text needs to be longer than; a longer token is refused rather than kept.
constexpr size_t longestValue = 4096;
} // namespace

struct TextMatrixReader::State {
    bool csv;
    bool failed = false;
    ReadFailure error;

    size_t line = 1, column = 0; // column: bytes of this line already taken
    std::string heldMark;        // the first bytes while they may be a byte-order mark
    bool markSettled = false;
    bool afterCarriageReturn = false, inComment = false;

    bool inToken = false; // a token begun in an earlier piece, held in token
    std::string token;
    size_t tokenColumn = 0;

    size_t rowValues = 0, commaColumn = 0, valueEnd = 0;
    bool commaPending = false;
    // Text: whether this line has values separated by a comma with no blank beside it, and by
    // blanks alone; the first line with both, where a decimal comma would be misread.
    bool tightComma = false, blanksApart = false;
    size_t mixedSeparatorLine = 0;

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
        tightComma = blanksApart = false;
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
            if (!csv && rowValues > 0) {
                tightComma = tightComma ||
                             (commaPending && commaColumn == valueEnd && where == commaColumn + 1);
                blanksApart = blanksApart || !commaPending;
                if (tightComma && blanksApart && mixedSeparatorLine == 0)
                    mixedSeparatorLine = line;
            }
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
        matrix.layout.mixedSeparatorLine = mixedSeparatorLine;
        re.clear();
        im.clear();
    }
};

TextMatrixReader::TextMatrixReader(bool csv) : state_(std::make_unique<State>(csv)) {}

TextMatrixReader::~TextMatrixReader() = default;

bool TextMatrixReader::feed(std::string_view bytes)
{
    return !state_->failed && state_->readText(bytes);
}

bool TextMatrixReader::finish()
{
    return !state_->failed && state_->finish();
}

bool TextMatrixReader::take(Matrix& matrix)
{
    matrix = Matrix{};
    if (state_->failed)
        return false;
    state_->store(matrix);
    return true;
}

const ReadFailure& TextMatrixReader::error() const { return state_->error; }

size_t TextMatrixReader::valuesRead() const { return state_->count; }

bool parseTextMatrix(std::string_view text, Matrix& matrix, ReadFailure& error, bool csv)
{
    TextMatrixReader reader(csv);
    const bool read = reader.feed(text) && reader.finish() && reader.take(matrix);
    error = read ? ReadFailure{} : reader.error();
    if (!read)
        matrix = Matrix{};
    return read;
}

