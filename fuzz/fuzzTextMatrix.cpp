// Feeds arbitrary bytes to the command-line host's text-matrix reader, as plain text or CSV, whole
// and in pieces. It must either refuse the text with a message and a position, the same however
// the text is cut, or give a matrix whose planes fit its shape, the same however it is cut; a
// matrix it gives must come back, bit for bit, from the text the writer makes of it.
//
// A header it takes holds no field that is a plain decimal number.
//
// The first byte chooses: its lowest bit CSV, the rest the length of the pieces (1 to 128).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzCheck.h"
#include "fuzz/sameMatrix.h"
#include "tools/kelhost/textReader.h"
#include "tools/kelhost/textWriter.h"

namespace {

bool readPieces(std::string_view text, size_t pieceLength, bool csv, Matrix& matrix,
                ReadFailure& error)
{
    TextMatrixReader reader(csv);
    bool read = true;
    for (size_t at = 0; read && at < text.size(); at += pieceLength)
        read = reader.feed(text.substr(at, pieceLength));
    read = read && reader.finish() && reader.take(matrix);
    error = reader.error();
    return read;
}

// Whether a header line has a field (split outside double quotes) whose first word, quotes and
// blanks taken off, is a plain decimal (digits, point, sign, exponent) that strtod reads whole:
// such a line is data, never a header.
bool hasDecimalField(const std::string& header, char delimiter)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : header) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (delimiter == ' ' ? isBlank(c) : c == delimiter))
            fields.emplace_back();
        else
            fields.back() += c;
    }
    for (std::string field : fields) {
        const auto trim = [&] {
            while (!field.empty() && isBlank(field.back()))
                field.pop_back();
            while (!field.empty() && isBlank(field.front()))
                field.erase(0, 1);
        };
        trim();
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        trim();
        field = field.substr(0, field.find_first_of(" \t\v\f"));
        if (field.empty() || field.find_first_not_of("0123456789.eE+-") != std::string::npos ||
            field.find_first_of("0123456789") == std::string::npos)
            continue;
        char* stop = nullptr;
        std::strtod(field.c_str(), &stop);
        if (*stop == '\0')
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const bool csv = bytes[0] & 1;
    const size_t pieceLength = (bytes[0] >> 1) + 1;
    const std::string_view text(reinterpret_cast<const char*>(bytes + 1), size - 1);
    Matrix matrix, pieces;
    ReadFailure error, piecesError;
    const bool read = parseTextMatrix(text, matrix, error, csv);
    require(read == readPieces(text, pieceLength, csv, pieces, piecesError),
            "a text cut in pieces is taken where the whole is refused, or the other way");
    if (!read) {
        require(!error.message.empty(), "a refused text came with no message");
        require(error.line >= 1, "a refused text came with no line");
        require(error.line == piecesError.line && error.column == piecesError.column,
                "a text cut in pieces is refused at another place");
        return 0;
    }
    require(sameMatrix(matrix, pieces) && matrix.layout.header == pieces.layout.header,
            "a text cut in pieces reads to another matrix");
    require(matrix.layout.header.empty() ||
                !hasDecimalField(matrix.layout.header, matrix.layout.delimiter),
            "a line with a number in it was taken for a header");
    const size_t count = matrix.rows * matrix.columns;
    require(matrix.re.size() == count, "real plane does not fit the shape");
    require(matrix.im.size() == (matrix.isComplex ? count : 0),
            "imaginary plane does not fit the shape and nature");
    if (count == 0)
        return 0;
    std::string written;
    writeTextMatrix(matrix.re.data(), matrix.isComplex ? matrix.im.data() : nullptr,
                    matrix.rows, matrix.columns, csv ? matrix.layout.delimiter : ' ',
                    [&](std::string_view piece) {
                        written += piece;
                        return true;
                    });
    Matrix again;
    ReadFailure againError;
    require(parseTextMatrix(written, again, againError, csv),
            "the writer's text of a matrix does not read back");
    require(sameMatrix(matrix, again), "the writer's text reads back to other bits");
    return 0;
}
