#include "matrixFiles.h"

#include <cctype>
#include <iterator>

#include "fileAccess.h"
#include "npyFile.h"
#include "textFile.h"
#if KELHOST_WAV
#include "wavFile.h"
#endif

namespace {
#if KELHOST_WAV
constexpr MatrixFormat wavFormat{"wav", "wav", readWav, writeWav, nullptr};
#else
constexpr MatrixFormat wavFormat{"wav", "wav", nullptr, nullptr, "built without libsndfile"};
#endif

// Text comes first: it is the format of every name no other extension claims.
constexpr MatrixFormat formats[] = {
    {"text", "", readTextFile, writeTextFile, nullptr},
    {"csv", "csv", readCsvFile, writeCsvFile, nullptr},
    {"npy", "npy", readNpy, writeNpy, nullptr},
    wavFormat,
};

std::string notSupported(const MatrixFormat& format)
{
    return std::string("the ") + format.name + " format is not supported by this kelhost (" +
           format.missing + ")";
}

bool hasExtension(const MatrixFormat& format, std::string_view extension)
{
    std::string_view list = format.extensions;
    while (!list.empty()) {
        const size_t space = list.find(' ');
        if (list.substr(0, space) == extension)
            return true;
        list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    }
    return false;
}
} // namespace

const MatrixFormat* formatNamed(std::string_view name)
{
    for (const MatrixFormat& format : formats)
        if (name == format.name)
            return &format;
    return nullptr;
}

std::string formatNames()
{
    std::string names;
    const size_t count = std::size(formats);
    for (size_t k = 0; k < count; ++k)
        names += std::string(k == 0 ? "" : k + 1 == count ? " and " : ", ") + formats[k].name;
    return names;
}

const MatrixFormat& formatOfPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
        std::string extension(name.substr(dot + 1));
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const MatrixFormat& format : formats)
            if (!extension.empty() && hasExtension(format, extension))
                return format;
    }
    return formats[0];
}

bool readMatrixFile(const std::string& path, const MatrixFormat& format, Matrix& matrix,
                    ReadFailure& failure)
{
    if (format.missing) {
        failure.message = notSupported(format);
        return false;
    }
    const int descriptor = openForReading(path, failure.message);
    if (descriptor < 0)
        return false;
    const bool read = format.read(descriptor, matrix, failure);
    closeAfterReading(descriptor);
    return read;
}

bool writeMatrixFile(const MatrixFormat& format, const double* re, const double* im, size_t rows,
                     size_t columns, const FileLayout& layout, const ByteSink& sink,
                     std::string& reason)
{
    reason.clear();
    if (format.missing) {
        reason = notSupported(format);
        return false;
    }
    return format.write(re, im, rows, columns, layout, sink, reason);
}
