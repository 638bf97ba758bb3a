/*
 * Reads text and CSV matrices from a descriptor through TextMatrixReader, and writes them piece by
 * piece to a sink through writeTextMatrix. The three readers differ only in the bytes already
 * taken and the CSV flag, and meet in readText, which settles which failure is reported. It adds
 * advice to two kinds of refusal, recognised by the wording of the reader's message.
 */
#include "textFile.h"

#include <cctype>

#include "csvLines.h"
#include "fileAccess.h"
#include "textReader.h"
#include "textWriter.h"

namespace {
// Whether a refusal is of a first token that begins as a name does (a letter, a quote): a text
// file has no header, and a line of names at its start is the usual reason.
bool beginsWithAName(const std::string& message)
{
    // This must match the reader's message to the letter; if the wording there changes, the advice
    // disappears without an error.
    const std::string found = "expected a number, found '";
    if (message.rfind(found, 0) != 0 || message.size() <= found.size())
        return false;
    const char first = message[found.size()];
    return std::isalpha(static_cast<unsigned char>(first)) || first == '"';
}

// Whether a refusal is of a number written with a decimal comma, as spreadsheets set to many
// languages export them: 0,5 or -1,25e3.
bool isDecimalComma(const std::string& message)
{
    // A comma gets into a refused token only in CSV split by something else; where ',' separates,
    // 0,5 reads as two values.
    const std::string found = "expected a number, found '";
    if (message.rfind(found, 0) != 0 || message.back() != '\'')
        return false;
    const std::string token = message.substr(found.size(), message.size() - found.size() - 1);
    // For an empty token, token[0] is the terminating null, which std::string allows to be read.
    size_t at = token[0] == '-' || token[0] == '+' ? 1 : 0;
    const auto digits = [&] {
        const size_t start = at;
        while (at < token.size() && std::isdigit(static_cast<unsigned char>(token[at])))
            ++at;
        return at > start;
    };
    // The result is ignored because digits before the comma are optional: ,5 counts too. For
    // -1,25e3, at goes from 1 to 2 here, to 3 past the comma, to 5 after the fraction and to 7,
    // the token's length, after the exponent.
    digits();
    if (at >= token.size() || token[at++] != ',' || !digits())
        return false;
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '-' || token[at] == '+'))
            ++at;
        if (!digits())
            return false;
    }
    // Leftover characters rule out lists such as 1,2,3, where at stops at 3 of 5.
    return at == token.size();
}

bool readText(std::string_view firstBytes, int descriptor, bool csv, Matrix& matrix,
              ReadFailure& failure)
{
    TextMatrixReader reader(csv);
    std::string reason;
    const bool read =
        reader.feed(firstBytes) &&
        readInPieces(descriptor, [&](std::string_view piece) { return reader.feed(piece); },
                     reason);
    // Only readInPieces can set reason, so a text here is about the reading itself and replaces
    // the reader's error, which has a place in the text.
    if (!read && !reason.empty()) {
        failure.message = reason;
        return false;
    }
    // finish has to come before take: a last value with no line end after it, or a CSV line still
    // held as a possible header, is settled only there.
    if (read && reader.finish() && reader.take(matrix))
        return true;
    failure = reader.error();
    // With no value read yet, the refused token is the first one, where a header would stand.
    if (!csv && reader.valuesRead() == 0 && beginsWithAName(failure.message))
        failure.message += "; a line of names is a header only in CSV: name the file csv:FILE";
    else if (isDecimalComma(failure.message))
        failure.message += "; the decimal point is '.', not ',': convert the file first, as "
                           "tr , . < FILE does for one separated by ';' or tabs";
    return false;
}
} // namespace

bool readTextFile(int descriptor, Matrix& matrix, ReadFailure& failure)
{
    return readText({}, descriptor, false, matrix, failure);
}

bool readTextFileAfter(std::string_view firstBytes, int descriptor, Matrix& matrix,
                       ReadFailure& failure)
{
    // The bytes already taken are fed first, so lines and columns in errors count from the true
    // start.
    return readText(firstBytes, descriptor, false, matrix, failure);
}

bool readCsvFile(int descriptor, Matrix& matrix, ReadFailure& failure)
{
    return readText({}, descriptor, true, matrix, failure);
}

bool writeTextFile(const double* re, const double* im, size_t rows, size_t columns,
                   const FileLayout&, const ByteSink& sink, std::string&)
{
    return writeTextMatrix(re, im, rows, columns, ' ', sink);
}

bool writeCsvFile(const double* re, const double* im, size_t rows, size_t columns,
                  const FileLayout& layout, const ByteSink& sink, std::string&)
{
    // An empty header still counts as one field, so without the first test a one-column result
    // would begin with a blank line. A header a;b above three columns is left out, and the values
    // are written all the same.
    if (!layout.header.empty() && csvFieldCount(layout.header, layout.delimiter) == columns &&
        !sink(layout.header + "\n"))
        return false;
    return writeTextMatrix(re, im, rows, columns, layout.delimiter, sink);
}
