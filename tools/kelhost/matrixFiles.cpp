#include "matrixFiles.h"

#include <cctype>

#include "fileAccess.h"
#include "npyFile.h"
#if KELHOST_WAV
#include "wavFile.h"
#endif

namespace {
constexpr struct {
    const char* name;
    MatrixFormat format;
} formats[] = {{"text", MatrixFormat::text},
               {"csv", MatrixFormat::csv},
               {"npy", MatrixFormat::npy},
               {"wav", MatrixFormat::wav}};

#if !KELHOST_WAV
std::string notSupported(MatrixFormat format)
{
    return std::string("the ") + nameOf(format) + " format is not supported by this kelhost";
}
#endif

// Reads an .npy or WAV file ("-" for standard input) with the reader of its format.
bool readBinaryFile(const std::string& path, MatrixFormat format, TextMatrix& matrix,
                    ReadFailure& failure)
{
#if !KELHOST_WAV
    if (format == MatrixFormat::wav) {
        failure.message = notSupported(format) + " (built without libsndfile)";
        return false;
    }
#endif
    const int descriptor = openForReading(path, failure.message);
    if (descriptor < 0)
        return false;
    bool read = false;
    if (format == MatrixFormat::npy)
        read = readNpy(descriptor, matrix, failure.message);
#if KELHOST_WAV
    else
        read = readWav(descriptor, matrix, matrix.sampleRate, failure.message);
#endif
    closeAfterReading(descriptor);
    return read;
}

bool readTextFile(const std::string& path, bool csv, TextMatrix& matrix, ReadFailure& failure)
{
    TextMatrixReader reader(csv);
    std::string reason;
    const bool read = readInPieces(
        path, [&](std::string_view piece) { return reader.feed(piece); }, reason);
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

bool formatNamed(std::string_view name, MatrixFormat& format)
{
    for (const auto& known : formats)
        if (name == known.name) {
            format = known.format;
            return true;
        }
    return false;
}

MatrixFormat formatOfPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return MatrixFormat::text;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    MatrixFormat format;
    if (extension != "text" && formatNamed(extension, format))
        return format;
    return MatrixFormat::text;
}

const char* nameOf(MatrixFormat format)
{
    for (const auto& known : formats)
        if (known.format == format)
            return known.name;
    return "text";
}

bool readMatrixFile(const std::string& path, MatrixFormat format, TextMatrix& matrix,
                    ReadFailure& failure)
{
    switch (format) {
    case MatrixFormat::text:
    case MatrixFormat::csv:
        return readTextFile(path, format == MatrixFormat::csv, matrix, failure);
    case MatrixFormat::npy:
    case MatrixFormat::wav:
        break;
    }
    return readBinaryFile(path, format, matrix, failure);
}

bool writeMatrixFile(MatrixFormat format, const double* re, const double* im, size_t rows,
                     size_t columns, const ResultLayout& layout, const TextSink& sink,
                     std::string& reason)
{
    reason.clear();
    switch (format) {
    case MatrixFormat::text:
        return writeTextMatrix(re, im, rows, columns, ' ', sink);
    case MatrixFormat::csv:
        if (!layout.header.empty() && csvFieldCount(layout.header, layout.delimiter) == columns &&
            !sink(layout.header + "\n"))
            return false;
        return writeTextMatrix(re, im, rows, columns, layout.delimiter, sink);
    case MatrixFormat::npy:
        return writeNpy(re, im, rows, columns, im != nullptr, sink);
    case MatrixFormat::wav:
        break;
    }
#if KELHOST_WAV
    return wavWritable(im != nullptr, rows, columns, reason) &&
           writeWav(re, rows, columns, layout.sampleRate, sink, reason);
#else
    reason = notSupported(format) + " (built without libsndfile)";
    return false;
#endif
}
