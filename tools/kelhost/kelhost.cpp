// kelhost: a command-line host. Loads a module, reads each argument from a matrix file, calls
// the module's kelFunction with one result slot and writes the result as a matrix file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fileAccess.h"
#include "filterForms.h"
#include "kelHostApi.h"
#include "keptColumns.h"
#include "matrixFiles.h"
#include "memoryGuard.h"
#include "options.h"
#include "sectionAdvice.h"
#include "sections.h"

namespace {
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The steps a run takes, in the order and with the names --timing prints.
struct Timing {
    double read = 0, convert = 0, call = 0, format = 0, write = 0;
};

void reportTiming(const Timing& timing)
{
    std::fprintf(stderr,
                 "kelhost: timing (ms): read %.1f, convert %.1f, call %.1f, format %.1f, "
                 "write %.1f\n",
                 timing.read, timing.convert, timing.call, timing.format, timing.write);
}

void reportFailure(const std::string& path, const ReadFailure& failure)
{
    if (failure.line > 0)
        std::fprintf(stderr, "kelhost: %s:%zu:%zu: %s\n", path.c_str(), failure.line,
                     failure.column, failure.message.c_str());
    else
        std::fprintf(stderr, "kelhost: %s: %s\n", path.c_str(), failure.message.c_str());
}

// A host array holding the matrix; null after reporting why.
krArray* hostArrayOf(const std::string& path, const Matrix& matrix)
{
    krArray* array =
        krCreateDoubleMatrix_730(matrix.rows, matrix.columns, matrix.isComplex ? 1 : 0);
    if (!array) {
        std::fprintf(stderr,
                     "kelhost: %s: out of memory while converting, for a %zu-by-%zu matrix\n",
                     path.c_str(), matrix.rows, matrix.columns);
        return nullptr;
    }
    std::copy(matrix.re.begin(), matrix.re.end(), krGetPr(array));
    if (matrix.isComplex)
        std::copy(matrix.im.begin(), matrix.im.end(), krGetPi(array));
    return array;
}

// Warns of a text line whose values both a comma with no blank beside it and blanks separate,
// as in "0,5<tab>1,5": a file with decimal commas, read as twice its columns.
void warnOfMixedSeparators(const std::string& path, size_t line)
{
    if (line > 0)
        std::fprintf(stderr,
                     "kelhost: warning: %s:%zu: values separated both by blanks and by a ',' "
                     "with no blank beside it: if ',' is a decimal comma there, each value was "
                     "read as two; the decimal point is '.', not ','\n",
                     path.c_str(), line);
}

// What a run gathers about its arguments on the way to the call and past it.
struct CallState {
    std::vector<krArray*> arguments;
    FileLayout layout;             // the data file's, for the result
    std::vector<bool> keep;        // the data's columns passed through unfiltered
    Matrix keptColumns;            // those columns, taken out of the data
    bool argumentsFinite = true;   // no NaN or Inf in any argument
    ArgumentShape sections, data;  // the first two arguments' files and shapes, for hints
};

bool allFinite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Reads every argument file into a host array, the sections converted from scipy's form when
// --sos gave them and the kept columns taken out of the data; false after reporting why.
bool readArguments(const Options& options, CallState& state, Timing& timing)
{
    for (const ArgumentFile& file : options.argumentFiles) {
        const std::string& path = file.path;
        // Null when no option names it: then standard input's first bytes say, or the
        // file's extension.
        const MatrixFormat* format = file.format ? file.format
                                     : path == "-" ? options.inputFormat
                                                   : nullptr;
        auto start = Clock::now();
        Matrix matrix;
        ReadFailure failure;
        if (!readMatrixFile(path, format, matrix, failure)) {
            reportFailure(path, failure);
            return false;
        }
        timing.read += millisecondsSince(start);
        warnOfMixedSeparators(path, matrix.layout.mixedSeparatorLine);
        state.argumentsFinite =
            state.argumentsFinite && allFinite(matrix.re) && allFinite(matrix.im);
        std::string reason;
        if (state.arguments.empty()) {
            if (options.haveSos) {
                Matrix sos = std::move(matrix);
                if (!sectionsFromSos(sos, matrix, reason)) {
                    reportFailure(path, ReadFailure{reason});
                    hintAtSosShape(path, sos.rows, sos.columns);
                    return false;
                }
            } else if (refuseSosAsSections(path, matrix)) {
                return false;
            }
            state.sections = {path, matrix.rows, matrix.columns};
            warnOfUnstableSections(path, matrix);
        } else if (state.arguments.size() == 1) {
            // The data file is the second argument: a result keeps what its format can of it.
            state.data = {path, matrix.rows, matrix.columns};
            state.layout = matrix.layout;
            if (!options.keptColumns.empty()) {
                if (!keptColumnsOf(options.keptColumns, matrix.columns, state.keep, reason)) {
                    reportFailure(path, ReadFailure{reason});
                    return false;
                }
                takeColumns(matrix, state.keep, state.keptColumns);
            }
        }
        start = Clock::now();
        krArray* array = hostArrayOf(path, matrix);
        if (!array)
            return false;
        state.arguments.push_back(array);
        timing.convert += millisecondsSince(start);
    }
    return true;
}

// The module's result with the kept columns back in their places; null after reporting why.
krArray* withKeptColumns(const std::string& module, const CallState& state, krArray* result)
{
    const size_t rows = krGetM(result), columns = state.keep.size();
    const bool isComplex = krIsComplex(result);
    krArray* whole = krCreateDoubleMatrix_730(rows, columns, isComplex ? 1 : 0);
    if (!whole) {
        std::fprintf(stderr, "kelhost: %s: out of memory while putting back the kept columns\n",
                     module.c_str());
        return nullptr;
    }
    restoreColumns(krGetPr(result), isComplex ? krGetPi(result) : nullptr, rows,
                   state.keptColumns, state.keep, krGetPr(whole),
                   isComplex ? krGetPi(whole) : nullptr);
    return whole;
}

// Warns when finite arguments gave a result with NaN or Inf in it.
void warnOfNonFiniteResult(const CallState& state, const krArray* result)
{
    if (!state.argumentsFinite)
        return;
    const size_t count = krGetM(result) * krGetN(result);
    size_t nonFinite = 0;
    for (const double* plane : {krGetPr(result), krIsComplex(result) ? krGetPi(result) : nullptr})
        for (size_t k = 0; plane && k < count; ++k)
            nonFinite += std::isfinite(plane[k]) ? 0 : 1;
    if (nonFinite > 0)
        std::fprintf(stderr,
                     "kelhost: warning: the result holds %zu NaN or infinite value%s, though "
                     "every argument is finite: the sections are unstable or the values grew "
                     "past the range of a double\n",
                     nonFinite, nonFinite == 1 ? "" : "s");
}

const char* describeOutput(const std::string& output)
{
    return output == "-" ? "standard output" : output.c_str();
}

// Writes the result through the opened output and commits it; false after reporting why.
bool writeResult(const Options& options, OutputFile& output, const krArray* result,
                 const FileLayout& layout, Timing& timing)
{
    const char* where = describeOutput(options.output);
    std::string reason, writeReason;
    double writing = 0;
    const auto start = Clock::now();
    bool outOfMemory = false;
    const bool written = guardMemory(
        [&] {
            return writeMatrixFile(
                *options.outputFormat, krGetPr(result),
                krIsComplex(result) ? krGetPi(result) : nullptr, krGetM(result), krGetN(result),
                layout,
                [&](std::string_view piece) {
                    const auto pieceStart = Clock::now();
                    const bool done = output.write(piece, writeReason);
                    writing += millisecondsSince(pieceStart);
                    return done;
                },
                reason);
        },
        [&] { return !(outOfMemory = true); });
    if (outOfMemory) {
        std::fprintf(stderr, "kelhost: %s: out of memory while formatting the result\n", where);
        return false;
    }
    timing.format += millisecondsSince(start) - writing;
    timing.write += writing;
    if (!written) {
        std::fprintf(stderr, "kelhost: %s: %s\n", where,
                     (reason.empty() ? writeReason : reason).c_str());
        return false;
    }
    // What the format could not hold exactly, as a warning.
    if (!reason.empty())
        std::fprintf(stderr, "kelhost: %s: %s\n", where, reason.c_str());
    const auto commitStart = Clock::now();
    if (!output.commit(reason)) {
        std::fprintf(stderr, "kelhost: %s: %s\n", where, reason.c_str());
        return false;
    }
    timing.write += millisecondsSince(commitStart);
    return true;
}

// Writes the result, taken over, with the kept columns back in their places; returns the exit
// status.
int writeWithKeptColumns(const Options& options, CallState& state, krArray* result,
                         OutputFile& output, Timing& timing)
{
    // The arguments are no longer needed; their memory is better spent on the result's text.
    for (krArray* array : state.arguments)
        krDestroyArray(array);
    state.arguments.clear();
    warnOfNonFiniteResult(state, result);
    if (!state.keep.empty()) {
        krArray* whole = withKeptColumns(options.module, state, result);
        krDestroyArray(result);
        result = whole;
        if (!whole)
            return usageOrInputFailed;
    }
    const bool written = writeResult(options, output, result, state.layout, timing);
    krDestroyArray(result);
    return written ? succeeded : usageOrInputFailed;
}

// Filters the data through the sections in the transposed or exact form, with the C library
// rather than the module; returns the exit status, the result in result on success.
int filterWithLibrary(const Options& options, const CallState& state, krArray*& result,
                      Timing& timing)
{
    const char* form = filterFormName(options.form);
    const size_t count = state.arguments.size();
    if (count != 2) {
        std::fprintf(stderr,
                     "kelhost: --form %s takes two arguments, the sections and the data; %zu "
                     "%s given\n",
                     form, count, count == 1 ? "is" : "are");
        return usageOrInputFailed;
    }
    if (state.sections.rows != 5 || state.sections.columns == 0) {
        std::fprintf(stderr,
                     "kelhost: %s: --form %s takes the module's sections, 5 rows by L; the file "
                     "holds a %zu-by-%zu matrix\n",
                     state.sections.path.c_str(), form, state.sections.rows,
                     state.sections.columns);
        hintAtSectionShape(state.sections, state.data);
        return usageOrInputFailed;
    }
    std::string reason;
    const auto start = Clock::now();
    result = filterThroughLibrary(options.form, state.arguments[0], state.arguments[1], reason);
    timing.call = millisecondsSince(start);
    if (!result) {
        std::fprintf(stderr, "kelhost: --form %s: %s\n", form, reason.c_str());
        return usageOrInputFailed;
    }
    return succeeded;
}

// Calls the module on the arguments and writes its result; returns the exit status.
int callAndWrite(const Options& options, kelModule* module, CallState& state, OutputFile& output,
                 Timing& timing)
{
    std::vector<krArray*>& arguments = state.arguments;
    krArray* results[1] = {nullptr};
    if (options.form != FilterForm::direct) {
        const int status = filterWithLibrary(options, state, results[0], timing);
        if (status != succeeded)
            return status;
        return writeWithKeptColumns(options, state, results[0], output, timing);
    }
    kelOutcome outcome;
    const auto start = Clock::now();
    const bool called = kelCall(module, 1, results, int(arguments.size()),
                                const_cast<const krArray**>(arguments.data()), &outcome);
    timing.call = millisecondsSince(start);
    if (!called) {
        // The host's own allocator failing is this program running out, not the module
        // refusing its arguments.
        if (std::strcmp(outcome.identifier, "kr:outOfMemory") == 0) {
            std::fprintf(stderr, "kelhost: %s: out of memory while calling it (%s)\n",
                         options.module.c_str(), outcome.identifier);
            return usageOrInputFailed;
        }
        std::fprintf(stderr, "kelhost: %s: %s\n", outcome.identifier, outcome.message);
        if (arguments.size() < 2)
            std::fputs("kelhost: hint: the module takes the sections, then the data: kelhost "
                       "MODULE SECTIONS DATA [-o FILE], or --sos FILE for scipy's sos\n",
                       stderr);
        if (arguments.size() >= 2)
            hintAtSectionShape(state.sections, state.data);
        return moduleFailed;
    }
    if (outcome.leakedBlocks || outcome.leakedArrays)
        std::fprintf(stderr,
                     "kelhost: warning: the module left %zu blocks and %zu arrays behind; they "
                     "have been released\n",
                     outcome.leakedBlocks, outcome.leakedArrays);
    if (!results[0]) {
        std::fprintf(stderr, "kelhost: %s: the module gave no result\n", options.module.c_str());
        return moduleFailed;
    }
    return writeWithKeptColumns(options, state, results[0], output, timing);
}

// A WAV result's sample rate and format: the options', else the data file's. False after
// reporting why when a WAV result has no sample rate.
bool wavLayoutFromOptions(const Options& options, FileLayout& layout)
{
    if (options.sampleRate > 0)
        layout.sampleRate = options.sampleRate;
    if (options.sampleFormat != SampleFormat::none)
        layout.sampleFormat = options.sampleFormat;
    if (isWav(*options.outputFormat) && layout.sampleRate <= 0) {
        usageError("a WAV result needs a sample rate: the data is not a WAV file, so give "
                   "--rate HZ");
        return false;
    }
    return true;
}

// What a filter does as it ends. Every write to standard output was checked as it was made;
// closing it catches an error that a file system reports only then (as NFS may), and a
// standard error that fails to close fails the run too, with nowhere left to say so.
int closeStandardStreams(int status)
{
    if (std::fclose(stdout) != 0 && status == succeeded) {
        std::fprintf(stderr, "kelhost: standard output: cannot write: %s\n", std::strerror(errno));
        status = usageOrInputFailed;
    }
    if (std::fclose(stderr) != 0 && status == succeeded)
        status = usageOrInputFailed;
    return status;
}

// Whether path is a file that is no shared library at all, having no ELF header: a data file
// where the module was left out, say.
bool isNoLibrary(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    char magic[4];
    struct stat status;
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t got = regular ? readFull(descriptor, magic, sizeof magic) : -1;
    ::close(descriptor);
    return got >= 0 && (got < 4 || std::memcmp(magic, "\x7f" "ELF", 4) != 0);
}

int run(const Options& options)
{
    char reason[1024];
    kelModule* module = kelOpenModule(options.module.c_str(), reason, sizeof reason);
    if (!module && isNoLibrary(options.module)) {
        std::fprintf(stderr,
                     "kelhost: %s is not a module, a shared library that exports kelFunction; "
                     "the module comes first\n%s\nTry 'kelhost --help'.\n",
                     options.module.c_str(), usageLine);
        return usageOrInputFailed;
    }
    if (!module) {
        std::fprintf(stderr, "kelhost: %s\n", reason);
        return usageOrInputFailed;
    }
    // The output is opened first, as the shell opens it before the command runs, so that a
    // target that cannot be written is reported before any work is done.
    OutputFile output;
    std::string outputReason;
    Timing timing;
    CallState state;
    int status = usageOrInputFailed;
    if (!output.open(options.output, outputReason))
        std::fprintf(stderr, "kelhost: %s: %s\n", describeOutput(options.output),
                     outputReason.c_str());
    else if (readArguments(options, state, timing) &&
             wavLayoutFromOptions(options, state.layout))
        status = callAndWrite(options, module, state, output, timing);
    for (krArray* array : state.arguments)
        krDestroyArray(array);
    kelCloseModule(module);
    if (options.timing)
        reportTiming(timing);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    // Every step reports running out of memory itself; this is the last guard, so that no
    // step can end the program with an abort.
    holdClosedStandardStreams();
    return closeStandardStreams(guardMemory(
        [&] {
            Options options;
            const int status = readOptions(argc, argv, options);
            return status >= 0 ? status : run(options);
        },
        [] {
            std::fputs("kelhost: out of memory\n", stderr);
            return int(usageOrInputFailed);
        }));
}
