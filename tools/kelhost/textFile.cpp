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
    const std::string found = "expected a number, found '";
    if (message.rfind(found, 0) != 0 || message.size() <= found.size())
        return false;
    const char first = message[found.size()];
    return std::isalpha(static_cast<unsigned char>(first)) || first == '"';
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
    if (!read && !reason.empty()) {
        failure.message = reason;
        return false;
    }
    if (read && reader.finish() && reader.take(matrix))
        return true;
    failure = reader.error();
    if (!csv && reader.valuesRead() == 0 && beginsWithAName(failure.message))
        failure.message += "; a line of names is a header only in CSV: name the file csv:FILE";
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
    if (!layout.header.empty() && csvFieldCount(layout.header, layout.delimiter) == columns &&
        !sink(layout.header + "\n"))
        return false;
    return writeTextMatrix(re, im, rows, columns, layout.delimiter, sink);
}
