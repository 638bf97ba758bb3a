#include "textFile.h"

#include "fileAccess.h"
#include "textMatrix.h"

namespace {
bool readText(int descriptor, bool csv, Matrix& matrix, ReadFailure& failure)
{
    TextMatrixReader reader(csv);
    std::string reason;
    const bool read = readInPieces(
        descriptor, [&](std::string_view piece) { return reader.feed(piece); }, reason);
    if (!read && !reason.empty()) {
        failure.message = reason;
        return false;
    }
    if (read && reader.finish() && reader.take(matrix))
        return true;
    const TextMatrixError& error = reader.error();
    if (error.outOfMemory) {
        failure.message = "out of memory while reading, after " +
                          std::to_string(reader.valuesRead()) + " values";
        return false;
    }
    failure.message = error.message;
    failure.line = error.line;
    failure.column = error.column;
    return false;
}
} // namespace

bool readTextFile(int descriptor, Matrix& matrix, ReadFailure& failure)
{
    return readText(descriptor, false, matrix, failure);
}

bool readCsvFile(int descriptor, Matrix& matrix, ReadFailure& failure)
{
    return readText(descriptor, true, matrix, failure);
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
