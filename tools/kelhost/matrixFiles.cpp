#include "matrixFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "fileAccess.h"
#include "memoryGuard.h"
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

// The magics of the formats that have one, as file(1) tells them apart; '?' is any byte.
constexpr struct {
    std::string_view magic;
    const MatrixFormat& format;
} magics[] = {{"\x93NUMPY", formats[2]},
              {"RIFF????WAVE", formats[3]},
              {"RF64????WAVE", formats[3]},
              {"BW64????WAVE", formats[3]}};
constexpr size_t longestMagic = 12;

// The format that first bytes say: text when they begin no magic; null while they are the
// start of one that the bytes to come may complete.
const MatrixFormat* formatOfFirstBytes(std::string_view bytes, bool ended)
{
    for (const auto& [magic, format] : magics) {
        size_t k = 0;
        while (k < magic.size() && k < bytes.size() && (magic[k] == '?' || magic[k] == bytes[k]))
            ++k;
        if (k == magic.size())
            return &format;
        if (k == bytes.size() && !ended)
            return nullptr;
    }
    return &formats[0];
}

// Reads a descriptor whose first bytes were taken from it already: text goes on where they
// end; the other formats seek, so the whole input is held in a memory file for them, as it
// would be held in memory for them anyway.
bool readAfterFirstBytes(std::string_view firstBytes, int descriptor, const MatrixFormat& format,
                         Matrix& matrix, ReadFailure& failure)
{
    if (&format == &formats[0])
        return readTextFileAfter(firstBytes, descriptor, matrix, failure);
    const int memory = memfd_create("kelhost standard input", MFD_CLOEXEC);
    if (memory < 0) {
        failure.message = std::string("cannot hold standard input: ") + std::strerror(errno);
        return false;
    }
    const auto hold = [&](std::string_view piece) { return writeAll(memory, piece); };
    bool read = hold(firstBytes) && readInPieces(descriptor, hold, failure.message);
    if (!read && failure.message.empty())
        failure.message = std::string("cannot hold standard input: ") + std::strerror(errno);
    read = read && lseek(memory, 0, SEEK_SET) == 0 && format.read(memory, matrix, failure);
    ::close(memory);
    return read;
}

// Reads standard input in the format its first bytes say. A seekable input is looked at where
// it stands; from a pipe or a terminal only as many bytes are taken as tell the format, so
// that a text is still read as it arrives.
bool readByFirstBytes(int descriptor, Matrix& matrix, ReadFailure& failure)
{
    char first[longestMagic];
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    const ssize_t peeked = position < 0 ? -1 : readFull(descriptor, first, longestMagic, position);
    const bool taken = peeked < 0;
    size_t have = taken ? 0 : size_t(peeked);
    const MatrixFormat* format = taken ? nullptr : formatOfFirstBytes({first, have}, true);
    while (!format) {
        const ssize_t count = readOnce(descriptor, first + have, longestMagic - have);
        if (count < 0) {
            failure.message = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        have += size_t(count);
        format = formatOfFirstBytes({first, have}, count == 0);
    }
    if (format->missing) {
        failure.message = notSupported(*format);
        return false;
    }
    if (!taken)
        return format->read(descriptor, matrix, failure);
    return readAfterFirstBytes({first, have}, descriptor, *format, matrix, failure);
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

bool readMatrixFile(const std::string& path, const MatrixFormat* format, Matrix& matrix,
                    ReadFailure& failure)
{
    matrix = Matrix();
    failure = ReadFailure();
    if (format && format->missing) {
        failure.message = notSupported(*format);
        return false;
    }
    const int descriptor = openForReading(path, failure.message);
    if (descriptor < 0)
        return false;
    const bool read = guardMemory(
        [&] {
            if (!format && path == "-")
                return readByFirstBytes(descriptor, matrix, failure);
            return (format ? *format : formatOfPath(path)).read(descriptor, matrix, failure);
        },
        [&] {
            failure = ReadFailure{"out of memory while reading"};
            return false;
        });
    closeAfterReading(descriptor);
    if (!read)
        matrix = Matrix();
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
