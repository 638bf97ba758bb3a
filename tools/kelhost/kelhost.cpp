// kelhost: a command-line host. Loads a module, reads each argument from a text matrix file,
// calls the module's kelFunction with one result slot and writes the result as a text matrix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileAccess.h"
#include "kelHostApi.h"
#include "npyFile.h"
#include "textMatrix.h"
#include "wavFile.h"

namespace {
enum ExitStatus { succeeded = 0, moduleFailed = 1, usageOrInputFailed = 2 };

constexpr const char* usageText =
    "usage: kelhost MODULE ARGFILE... [-o FILE] [--timing]\n"
    "       kelhost --help | --version\n"
    "\n"
    "Loads MODULE, a shared library that exports kelFunction, reads every ARGFILE as a text\n"
    "matrix (\"-\" reads standard input), calls kelFunction with those arguments and one result\n"
    "slot, and writes the result as a text matrix to standard output.\n"
    "\n"
    "  -o FILE    write the result to FILE instead; FILE is replaced only by a complete result\n"
    "  --timing   report on standard error the time each step took\n"
    "  --         take every later word as a file name\n"
    "\n"
    "A text matrix has one row per line, values separated by spaces, tabs or a comma; '#' starts\n"
    "a comment and blank lines are skipped. A complex value is written a+bi, a-bi or bi; Inf and\n"
    "NaN may be written in any case. The result is written with the shortest text that reads\n"
    "back to the same bits.\n"
    "\n"
    "A file named *.npy is a NumPy array file: any numeric dtype is read (converted to double or,\n"
    "for complex dtypes, to complex double), 1-D as one column; a result is written as float64\n"
    "or complex128. A file named *.wav is read as one column per channel, integer samples scaled\n"
    "to [-1, 1); a result is written as 64-bit float samples at the data file's sample rate, or\n"
    "at 48000 Hz when the data file is not WAV. A complex result cannot be written as WAV.\n"
    "\n"
    "Exit status: 0 on success, 1 when the module raises an error (reported as\n"
    "'kelhost: IDENTIFIER: MESSAGE'), 2 on a usage, input or output error.\n";

struct Options {
    std::string module;
    std::vector<std::string> argumentFiles;
    std::string output; // empty: standard output
    bool timing = false;
};

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kelhost: %s\nTry 'kelhost --help'.\n", message.c_str());
    return usageOrInputFailed;
}

// Returns -1 when the run goes on, else the exit status.
int readOptions(int argc, char** argv, Options& options)
{
    bool haveOutput = false, onlyFiles = false;
    std::vector<std::string> words;
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        if (onlyFiles || word == "-" || word.empty() || word[0] != '-') {
            words.push_back(word);
        } else if (word == "--") {
            onlyFiles = true;
        } else if (word == "--help" || word == "-h") {
            std::fputs(usageText, stdout);
            return succeeded;
        } else if (word == "--version") {
            std::printf("kelhost %s\n", TARQUEN_VERSION);
            return succeeded;
        } else if (word == "--timing") {
            options.timing = true;
        } else if (word == "-o") {
            if (haveOutput)
                return usageError("-o given twice");
            if (k + 1 == argc || argv[k + 1][0] == '\0')
                return usageError("-o needs a file name");
            options.output = argv[++k];
            haveOutput = true;
        } else {
            return usageError("unknown option '" + word + "'");
        }
    }
    if (words.empty())
        return usageError("no MODULE given");
    if (std::count(words.begin() + 1, words.end(), "-") > 1)
        return usageError("standard input ('-') can be read only once");
    options.module = words[0];
    options.argumentFiles.assign(words.begin() + 1, words.end());
    return -1;
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timing {
    double read = 0, parse = 0, convert = 0, call = 0, format = 0, write = 0;
};

enum class FileFormat { text, npy, wav };

// The format a file name asks for by its extension, in any case.
FileFormat fileFormatOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return FileFormat::text;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == "npy" ? FileFormat::npy
           : extension == "wav" ? FileFormat::wav
                                : FileFormat::text;
}

// Reads an .npy or WAV file ("-" for standard input); a WAV file also gives its sample rate.
bool readBinaryMatrix(const std::string& path, FileFormat format, TextMatrix& matrix,
                      int& sampleRate, std::string& reason)
{
    const int descriptor = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat status;
    bool done = false;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode))
        reason = "cannot read: is a directory";
    else
        done = format == FileFormat::npy ? readNpy(descriptor, matrix, reason)
                                         : readWav(descriptor, matrix, sampleRate, reason);
    if (descriptor != STDIN_FILENO)
        ::close(descriptor);
    return done;
}

// Reads and parses every argument file into a host array; false after reporting why.
// The sample rate of a WAV data file (the second argument) is kept for a WAV result.
bool readArguments(const Options& options, std::vector<krArray*>& arguments, int& sampleRate,
                   Timing& timing)
{
    std::string text;
    for (const std::string& path : options.argumentFiles) {
        std::string reason;
        auto start = Clock::now();
        TextMatrix matrix;
        if (const FileFormat format = fileFormatOf(path); format != FileFormat::text) {
            int rate = defaultSampleRate;
            if (!readBinaryMatrix(path, format, matrix, rate, reason)) {
                std::fprintf(stderr, "kelhost: %s: %s\n", path.c_str(), reason.c_str());
                return false;
            }
            if (arguments.size() == 1)
                sampleRate = rate;
            timing.read += millisecondsSince(start);
        } else {
            if (!readWholeFile(path, text, reason)) {
                std::fprintf(stderr, "kelhost: %s: %s\n", path.c_str(), reason.c_str());
                return false;
            }
            timing.read += millisecondsSince(start);
            start = Clock::now();
            TextMatrixError error;
            if (!parseTextMatrix(text, matrix, error)) {
                std::fprintf(stderr, "kelhost: %s:%zu:%zu: %s\n", path.c_str(), error.line,
                             error.column, error.message.c_str());
                return false;
            }
            timing.parse += millisecondsSince(start);
        }
        start = Clock::now();
        krArray* array =
            krCreateDoubleMatrix_730(matrix.rows, matrix.columns, matrix.isComplex ? 1 : 0);
        if (!array) {
            std::fprintf(stderr, "kelhost: %s: not enough memory for a %zu-by-%zu matrix\n",
                         path.c_str(), matrix.rows, matrix.columns);
            return false;
        }
        arguments.push_back(array);
        std::copy(matrix.re.begin(), matrix.re.end(), krGetPr(array));
        if (matrix.isComplex)
            std::copy(matrix.im.begin(), matrix.im.end(), krGetPi(array));
        timing.convert += millisecondsSince(start);
    }
    return true;
}

// Writes the result as .npy or WAV through a file that replaces the target only once it is
// whole; a result WAV cannot hold is refused before the file is made.
bool writeBinaryResult(const std::string& path, FileFormat format, const krArray* result,
                       int sampleRate, Timing& timing)
{
    const auto start = Clock::now();
    const size_t rows = krGetM(result), columns = krGetN(result);
    const bool isComplex = krIsComplex(result);
    std::string reason, writeReason;
    ReplacingFile file;
    const ByteSink sink = [&](std::string_view piece) { return file.write(piece, writeReason); };
    const auto written = [&] {
        return format == FileFormat::npy
                   ? writeNpy(krGetPr(result), krGetPi(result), rows, columns, isComplex, sink)
                   : writeWav(krGetPr(result), rows, columns, sampleRate, sink, reason);
    };
    const bool done =
        (format == FileFormat::npy || wavWritable(isComplex, rows, columns, reason)) &&
        file.open(path, reason) && written() && file.commit(reason);
    timing.write += millisecondsSince(start);
    if (!done)
        std::fprintf(stderr, "kelhost: %s: %s\n", path.c_str(),
                     (reason.empty() ? writeReason : reason).c_str());
    return done;
}

// Writes the result a block of rows at a time, to standard output or through a file that
// replaces the target only once it is whole.
bool writeResult(const Options& options, const krArray* result, int sampleRate, Timing& timing)
{
    if (const FileFormat format = options.output.empty() ? FileFormat::text
                                                         : fileFormatOf(options.output);
        format != FileFormat::text)
        return writeBinaryResult(options.output, format, result, sampleRate, timing);
    const std::string where = options.output.empty() ? "standard output" : options.output;
    std::string reason;
    ReplacingFile file;
    if (!options.output.empty() && !file.open(options.output, reason)) {
        std::fprintf(stderr, "kelhost: %s: %s\n", where.c_str(), reason.c_str());
        return false;
    }
    const size_t rows = krGetM(result), columns = krGetN(result);
    constexpr size_t blockRows = 4096;
    std::string text;
    for (size_t first = 0; columns > 0 && first < rows; first += blockRows) {
        auto start = Clock::now();
        text.clear();
        appendTextRows(text, krGetPr(result), krGetPi(result), rows, columns, first,
                       std::min(rows, first + blockRows));
        timing.format += millisecondsSince(start);
        start = Clock::now();
        bool written = options.output.empty() ? writeAll(STDOUT_FILENO, text)
                                              : file.write(text, reason);
        if (!written && options.output.empty())
            reason = std::string("cannot write: ") + std::strerror(errno);
        timing.write += millisecondsSince(start);
        if (!written) {
            std::fprintf(stderr, "kelhost: %s: %s\n", where.c_str(), reason.c_str());
            return false;
        }
    }
    const auto start = Clock::now();
    if (!options.output.empty() && !file.commit(reason)) {
        std::fprintf(stderr, "kelhost: %s: %s\n", where.c_str(), reason.c_str());
        return false;
    }
    timing.write += millisecondsSince(start);
    return true;
}

void reportTiming(const Timing& timing)
{
    std::fprintf(stderr,
                 "kelhost: timing (ms): read %.1f, parse %.1f, convert %.1f, call %.1f, "
                 "format %.1f, write %.1f\n",
                 timing.read, timing.parse, timing.convert, timing.call, timing.format,
                 timing.write);
}

int run(const Options& options)
{
    char reason[1024];
    kelModule* module = kelOpenModule(options.module.c_str(), reason, sizeof reason);
    if (!module) {
        std::fprintf(stderr, "kelhost: %s\n", reason);
        return usageOrInputFailed;
    }
    Timing timing;
    std::vector<krArray*> arguments;
    int sampleRate = defaultSampleRate;
    int status = succeeded;
    if (!readArguments(options, arguments, sampleRate, timing)) {
        status = usageOrInputFailed;
    } else {
        krArray* results[1];
        kelOutcome outcome;
        const auto start = Clock::now();
        const bool called =
            kelCall(module, 1, results, int(arguments.size()),
                    const_cast<const krArray**>(arguments.data()), &outcome);
        timing.call = millisecondsSince(start);
        if (!called) {
            std::fprintf(stderr, "kelhost: %s: %s\n", outcome.identifier, outcome.message);
            status = moduleFailed;
        } else {
            if (outcome.leakedBlocks || outcome.leakedArrays)
                std::fprintf(stderr,
                             "kelhost: warning: the module left %zu blocks and %zu arrays "
                             "behind; they have been released\n",
                             outcome.leakedBlocks, outcome.leakedArrays);
            if (!results[0]) {
                std::fprintf(stderr, "kelhost: %s: the module gave no result\n",
                             options.module.c_str());
                status = moduleFailed;
            } else if (!writeResult(options, results[0], sampleRate, timing)) {
                status = usageOrInputFailed;
            }
            krDestroyArray(results[0]);
        }
    }
    for (krArray* array : arguments)
        krDestroyArray(array);
    kelCloseModule(module);
    if (options.timing)
        reportTiming(timing);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    const int status = readOptions(argc, argv, options);
    return status >= 0 ? status : run(options);
}
