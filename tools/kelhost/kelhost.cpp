// kelhost: a command-line host. Loads a module, reads each argument from a matrix file, calls
// the module's kelFunction with one result slot and writes the result as a matrix file.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fileAccess.h"
#include "kelHostApi.h"
#include "keptColumns.h"
#include "matrixFiles.h"
#include "memoryGuard.h"
#include "sections.h"

namespace {
enum ExitStatus { succeeded = 0, moduleFailed = 1, usageOrInputFailed = 2 };

constexpr const char* usageText =
    "usage: kelhost MODULE ARGFILE... [-o FILE] [--sos=FILE] [--keep-columns=LIST]\n"
    "               [--timing] [--input-format=FMT] [--output-format=FMT]\n"
    "               [--wav-format=SAMPLES] [--rate=HZ]\n"
    "       kelhost --help | --version\n"
    "\n"
    "Loads MODULE, a shared library that exports kelFunction, reads every ARGFILE as a matrix\n"
    "(\"-\" reads standard input), calls kelFunction with those arguments and one result slot,\n"
    "and writes the result to standard output.\n"
    "\n"
    "  -o, --output=FILE       write the result where the shell's '> FILE' would ('-' is\n"
    "                          standard output). A regular file is replaced only by a\n"
    "                          complete result, keeping its mode, owner, ACL and extended\n"
    "                          attributes; a new file gets the mode '>' gives it (0666 less\n"
    "                          the umask, or the folder's default ACL). A device, FIFO or\n"
    "                          terminal is written straight through, and a file with other\n"
    "                          hard links, in a folder that cannot take a new file, or whose\n"
    "                          owner or attributes a new file cannot be given, is written in\n"
    "                          place: there a failure while writing cannot keep the old\n"
    "                          content.\n"
    "  --sos=FILE              read the sections from FILE as scipy writes them, L rows\n"
    "                          [b0 b1 b2 a0 a1 a2] with a0 = 1, and give them to MODULE\n"
    "                          before the ARGFILEs as its 5-by-L array, one section a\n"
    "                          column (-a1, -a2, b0, b1, b2)\n"
    "  --keep-columns=LIST     pass these columns of the data (the argument after the\n"
    "                          sections) through unfiltered, in their places; LIST counts\n"
    "                          from 1 as cut -f does: 1, 1,3, 2-4, -2 (1 to 2), 3- (3 on)\n"
    "  --input-format=FMT      read standard input ('-') as FMT\n"
    "  --output-format=FMT     write the result as FMT\n"
    "  --wav-format=SAMPLES    write a WAV result's samples as pcm16, pcm24, pcm32, float or\n"
    "                          double (libsndfile's PCM_16, PCM_24, PCM_32, FLOAT, DOUBLE);\n"
    "                          by default as the data file's own WAV samples, and as double\n"
    "                          when the data is not WAV or not in one of these\n"
    "  --rate=HZ               write a WAV result at HZ samples a second (a whole number)\n"
    "                          instead of the data file's own rate, without resampling;\n"
    "                          needed when the data is not WAV. Both options are for WAV\n"
    "                          results only.\n"
    "  --timing                report on standard error the time each step took: read,\n"
    "                          convert, call, format, write\n"
    "  -h, --help              show this text\n"
    "  --version               show the version\n"
    "  --                      take every later word as a file name\n"
    "\n"
    "FMT is text, csv, npy or wav. A file's extension says its format (.csv, .npy, .wav; text\n"
    "for any other name); standard input and output are text unless the options say otherwise.\n"
    "An ARGFILE (or --sos FILE) written FMT:FILE is read as FMT whatever its name, as in\n"
    "csv:data.txt or csv:- (write ./csv:x for a file whose name begins so).\n"
    "\n"
    "A text matrix has one row per line, values separated by spaces, tabs or a comma; '#'\n"
    "outside a value starts a comment and blank lines are skipped. A value is a whole token: a\n"
    "real (1.5, -2e3, Inf, NaN in any case) or a complex a+bi, a-bi or bi (j for i will do).\n"
    "CSV is the same with a delimiter and a header. The delimiter is the first of ',', ';' or a\n"
    "tab on the first line that holds anything, or blanks when it has none, as np.savetxt\n"
    "writes. That line is a header of names, skipped, when no field of it begins with a number;\n"
    "a line that reads as numbers is data, always. With ',', ';' or a tab a field is exactly\n"
    "what lies between two delimiters: an empty field and a blank inside a field are errors,\n"
    "and a value may stand in double quotes. A CSV result takes the data file's header and\n"
    "delimiter. The result is written with the shortest text that reads back to the same bits.\n"
    "\n"
    "An .npy file may hold any numeric dtype (converted to double or, for complex dtypes, to\n"
    "complex double), 1-D as one column; a result is written as float64 or complex128. A WAV\n"
    "file is read as one column per channel, integer samples scaled to [-1, 1) (a 16-bit\n"
    "sample k reads as k/32768); one cut short (a data chunk longer than the file, a partial\n"
    "frame) is refused. A WAV result's integer samples are scaled back as they were read,\n"
    "rounded to the nearest, and clipped to full scale with a warning that counts them; NaN\n"
    "has no integer form. Float samples are rounded to 32 bits, with a warning for values past\n"
    "their range (Inf). Only double samples keep every value exactly. A complex result cannot\n"
    "be written as WAV.\n"
    "\n"
    "Warnings on standard error, the exit status kept: sections with a pole on or outside the\n"
    "unit circle (the filter is unstable), and a result with NaN or Inf from finite arguments.\n"
    "When the module refuses the sections' shape, a hint follows: an L-by-6 file is scipy's sos,\n"
    "to be given with --sos; a 6-by-L or an L-by-5 one is to be transposed.\n"
    "\n"
    "Exit status: 0 on success, 1 when the module raises an error (reported as\n"
    "'kelhost: IDENTIFIER: MESSAGE'), 2 on a usage, input or output error, running out of\n"
    "memory at any step and a standard output that cannot be written (a full disk) included.\n"
    "A pipe closed downstream ends kelhost quietly by SIGPIPE, as it ends other filters\n"
    "(where SIGPIPE is ignored, it is an output error); -o's temporary file is removed.\n";

// An argument file, and the format its FMT: prefix names (null when it has none).
struct ArgumentFile {
    std::string path;
    const MatrixFormat* format = nullptr;
};

struct Options {
    std::string module;
    std::vector<ArgumentFile> argumentFiles; // with --sos, its file comes first
    bool haveSos = false;
    std::vector<ColumnRange> keptColumns;
    std::string output = "-";
    bool timing = false;
    // Null when no option names one: then each file's extension says.
    const MatrixFormat* inputFormat = nullptr;
    const MatrixFormat* outputFormat = nullptr;
    // For a WAV result; 0 and none when no option names them: then the data file's own.
    int sampleRate = 0;
    SampleFormat sampleFormat = SampleFormat::none;
};

// The sample formats --wav-format names; libsndfile calls them PCM_16, PCM_24, PCM_32, FLOAT
// and DOUBLE.
constexpr struct {
    const char* name;
    SampleFormat format;
} sampleFormatNames[] = {{"pcm16", SampleFormat::pcm16},
                         {"pcm24", SampleFormat::pcm24},
                         {"pcm32", SampleFormat::pcm32},
                         {"float", SampleFormat::float32},
                         {"double", SampleFormat::float64}};

bool sampleFormatNamed(std::string_view name, SampleFormat& format)
{
    for (const auto& known : sampleFormatNames)
        if (name == known.name) {
            format = known.format;
            return true;
        }
    return false;
}

// A sample rate in hertz: a whole number from 1 to INT_MAX, digits only.
bool sampleRateNamed(std::string_view text, int& rate)
{
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const long long value = std::stoll(std::string(text));
    if (value < 1 || value > INT_MAX)
        return false;
    rate = int(value);
    return true;
}

bool isWav(const MatrixFormat& format) { return std::strcmp(format.name, "wav") == 0; }

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kelhost: %s\nTry 'kelhost --help'.\n", message.c_str());
    return usageOrInputFailed;
}

// Writes text to standard output; returns the exit status, after saying why when it could not.
int printed(std::string_view text)
{
    if (writeAll(STDOUT_FILENO, text))
        return succeeded;
    std::fprintf(stderr, "kelhost: standard output: cannot write: %s\n", std::strerror(errno));
    return usageOrInputFailed;
}

enum LongOnly {
    timingOption = 256,
    versionOption,
    inputFormatOption,
    outputFormatOption,
    wavFormatOption,
    rateOption,
    sosOption,
    keepColumnsOption
};

// A word of the command line as a file: "FMT:PATH" when FMT is a format's name, else a path.
ArgumentFile argumentFileOf(const std::string& word)
{
    const size_t colon = word.find(':');
    if (colon != std::string::npos && colon + 1 < word.size())
        if (const MatrixFormat* format = formatNamed(std::string_view(word).substr(0, colon)))
            return {word.substr(colon + 1), format};
    return {word, nullptr};
}

// Returns -1 when the run goes on, else the exit status.
int readOptions(int argc, char** argv, Options& options)
{
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, versionOption},
        {"output", required_argument, nullptr, 'o'},
        {"timing", no_argument, nullptr, timingOption},
        {"input-format", required_argument, nullptr, inputFormatOption},
        {"output-format", required_argument, nullptr, outputFormatOption},
        {"wav-format", required_argument, nullptr, wavFormatOption},
        {"rate", required_argument, nullptr, rateOption},
        {"sos", required_argument, nullptr, sosOption},
        {"keep-columns", required_argument, nullptr, keepColumnsOption},
        {nullptr, 0, nullptr, 0},
    };
    bool haveOutput = false, haveKeptColumns = false;
    ArgumentFile sos;
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, ":ho:", longOptions, nullptr);
        if (option == -1)
            break;
        // The word that held the option, for messages.
        const std::string word = argv[std::min(std::max(optind - 1, 1), argc - 1)];
        switch (option) {
        case 'h':
            return printed(usageText);
        case versionOption:
            return printed("kelhost " TARQUEN_VERSION "\n");
        case timingOption:
            options.timing = true;
            break;
        case 'o':
            if (haveOutput)
                return usageError("-o given twice");
            if (optarg[0] == '\0')
                return usageError("-o needs a file name");
            options.output = optarg;
            haveOutput = true;
            break;
        case inputFormatOption:
        case outputFormatOption: {
            const MatrixFormat* format = formatNamed(optarg);
            if (!format)
                return usageError(std::string("unknown format '") + optarg + "'; the formats are " +
                                  formatNames());
            (option == inputFormatOption ? options.inputFormat : options.outputFormat) = format;
            break;
        }
        case wavFormatOption:
            if (!sampleFormatNamed(optarg, options.sampleFormat))
                return usageError(std::string("unknown WAV sample format '") + optarg +
                                  "'; the formats are pcm16, pcm24, pcm32, float and double");
            break;
        case rateOption:
            if (!sampleRateNamed(optarg, options.sampleRate))
                return usageError(std::string("--rate needs a whole number of hertz from 1 to ") +
                                  std::to_string(INT_MAX) + ", found '" + optarg + "'");
            break;
        case sosOption:
            if (options.haveSos)
                return usageError("--sos given twice");
            if (optarg[0] == '\0')
                return usageError("--sos needs a file name");
            sos = argumentFileOf(optarg);
            options.haveSos = true;
            break;
        case keepColumnsOption: {
            std::string reason;
            if (haveKeptColumns)
                return usageError("--keep-columns given twice");
            if (!parseColumnList(optarg, options.keptColumns, reason))
                return usageError("--keep-columns: " + reason);
            haveKeptColumns = true;
            break;
        }
        case ':':
            if (optopt == 'o')
                return usageError("-o needs a file name");
            return usageError(word.substr(0, word.find('=')) + " needs a value");
        default:
            if (optopt != 0 && optopt < 256)
                return usageError(std::string("unknown option '-") + char(optopt) + "'");
            return usageError("unknown option '" + word.substr(0, word.find('=')) + "'");
        }
    }
    std::vector<std::string> words(argv + optind, argv + argc);
    if (words.empty())
        return usageError("no MODULE given");
    options.module = words[0];
    if (options.haveSos)
        options.argumentFiles.push_back(sos);
    for (auto word = words.begin() + 1; word != words.end(); ++word)
        options.argumentFiles.push_back(argumentFileOf(*word));
    const auto readsStandardInput = [](const ArgumentFile& file) { return file.path == "-"; };
    const auto standardInputs = std::count_if(options.argumentFiles.begin(),
                                              options.argumentFiles.end(), readsStandardInput);
    if (standardInputs > 1)
        return usageError("standard input ('-') can be read only once");
    if (options.inputFormat && standardInputs == 0)
        return usageError("--input-format names the format of standard input ('-'), which is "
                          "not read; name a file's own format as FMT:FILE, as in csv:data.txt");
    if (!options.outputFormat)
        options.outputFormat = &formatOfPath(options.output);
    if ((options.sampleRate > 0 || options.sampleFormat != SampleFormat::none) &&
        !isWav(*options.outputFormat))
        return usageError(std::string("--rate and --wav-format are for a WAV result; this one is "
                                      "written as ") +
                          options.outputFormat->name);
    return -1;
}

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

// What a run gathers about its arguments on the way to the call and past it.
struct CallState {
    std::vector<krArray*> arguments;
    FileLayout layout;             // the data file's, for the result
    std::vector<bool> keep;        // the data's columns passed through unfiltered
    Matrix keptColumns;            // those columns, taken out of the data
    bool argumentsFinite = true;   // no NaN or Inf in any argument
    std::string sectionsPath;      // the first argument's file, for hints
    size_t sectionRows = 0, sectionColumns = 0;
};

bool allFinite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The section numbers as a short list: "2", "2 and 5", "1, 2, 3 and 9 more".
std::string listOfSections(const std::vector<size_t>& numbers)
{
    constexpr size_t shown = 3;
    std::string text;
    for (size_t k = 0; k < numbers.size() && k < shown; ++k)
        text += (k == 0 ? "" : k + 1 == numbers.size() ? " and " : ", ") +
                std::to_string(numbers[k]);
    if (numbers.size() > shown)
        text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

std::vector<size_t> unstableSectionsOf(const Matrix& sections)
{
    return unstableSections(sections.re.data(), sections.isComplex ? sections.im.data() : nullptr,
                            sections.columns);
}

// Warns of sections with poles on or outside the unit circle, and of a 5-by-5 array that would
// be stable sections if it were turned, one section per row as a person writes them.
void warnOfUnstableSections(const std::string& path, const Matrix& sections)
{
    if (sections.rows != 5 || sections.columns == 0)
        return;
    const std::vector<size_t> unstable = unstableSectionsOf(sections);
    if (unstable.empty())
        return;
    std::fprintf(stderr,
                 "kelhost: warning: %s: section%s %s of %zu %s a pole on or outside the unit "
                 "circle: the filter is unstable, and its output will grow or be NaN\n",
                 path.c_str(), unstable.size() == 1 ? "" : "s", listOfSections(unstable).c_str(),
                 sections.columns, unstable.size() == 1 ? "has" : "have");
    if (sections.columns != 5)
        return;
    Matrix turned = sections;
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = 0; j < 5; ++j) {
            turned.re[j * 5 + i] = sections.re[i * 5 + j];
            if (sections.isComplex)
                turned.im[j * 5 + i] = sections.im[i * 5 + j];
        }
    if (unstableSectionsOf(turned).empty())
        std::fprintf(stderr,
                     "kelhost: hint: %s read row by row holds five stable sections: each column "
                     "is one section (-a1, -a2, b0, b1, b2), so a file with one section per line "
                     "is to be transposed\n",
                     path.c_str());
}

// After the module refused the sections' shape: how the file might be what was meant.
void hintAtSectionShape(const CallState& state)
{
    const char* path = state.sectionsPath.c_str();
    if (state.sectionRows == 5 || state.sectionRows == 0)
        return;
    if (state.sectionColumns == 6)
        std::fprintf(stderr,
                     "kelhost: hint: %s is %zu-by-6, as scipy's sos is; kelhost converts such "
                     "a file to the module's sections (5 rows, one section per column) when it is "
                     "given as --sos %s\n",
                     path, state.sectionRows, path);
    else if (state.sectionRows == 6)
        std::fprintf(stderr,
                     "kelhost: hint: %s is 6-by-%zu: scipy's sections [b0 b1 b2 a0 a1 a2] go one "
                     "per row, L-by-6, as np.savetxt(path, sos) writes them, given as --sos; "
                     "transpose this file\n",
                     path, state.sectionColumns);
    else if (state.sectionColumns == 5)
        std::fprintf(stderr,
                     "kelhost: hint: %s is %zu-by-5: the module takes one section per column "
                     "(-a1, -a2, b0, b1, b2), so a file with one section per line is to be "
                     "transposed\n",
                     path, state.sectionRows);
}

// Reads every argument file into a host array, the sections converted from scipy's form when
// --sos gave them and the kept columns taken out of the data; false after reporting why.
bool readArguments(const Options& options, CallState& state, Timing& timing)
{
    for (const ArgumentFile& file : options.argumentFiles) {
        const std::string& path = file.path;
        const MatrixFormat& format = file.format                       ? *file.format
                                     : path == "-" && options.inputFormat ? *options.inputFormat
                                                                          : formatOfPath(path);
        auto start = Clock::now();
        Matrix matrix;
        ReadFailure failure;
        const bool read = guardMemory([&] { return readMatrixFile(path, format, matrix, failure); },
                                      [&] {
                                          failure = ReadFailure{"out of memory while reading"};
                                          return false;
                                      });
        if (!read) {
            reportFailure(path, failure);
            return false;
        }
        timing.read += millisecondsSince(start);
        state.argumentsFinite =
            state.argumentsFinite && allFinite(matrix.re) && allFinite(matrix.im);
        std::string reason;
        if (state.arguments.empty()) {
            if (options.haveSos) {
                Matrix sos = std::move(matrix);
                if (!sectionsFromSos(sos, matrix, reason)) {
                    reportFailure(path, ReadFailure{reason});
                    return false;
                }
            }
            state.sectionsPath = path;
            state.sectionRows = matrix.rows;
            state.sectionColumns = matrix.columns;
            warnOfUnstableSections(path, matrix);
        } else if (state.arguments.size() == 1) {
            // The data file is the second argument: a result keeps what its format can of it.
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

// Calls the module on the arguments and writes its result; returns the exit status.
int callAndWrite(const Options& options, kelModule* module, CallState& state, OutputFile& output,
                 Timing& timing)
{
    std::vector<krArray*>& arguments = state.arguments;
    krArray* results[1] = {nullptr};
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
        hintAtSectionShape(state);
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
    // The arguments are no longer needed; their memory is better spent on the result's text.
    for (krArray* array : arguments)
        krDestroyArray(array);
    arguments.clear();
    warnOfNonFiniteResult(state, results[0]);
    if (!state.keep.empty()) {
        krArray* whole = withKeptColumns(options.module, state, results[0]);
        krDestroyArray(results[0]);
        results[0] = whole;
        if (!whole)
            return usageOrInputFailed;
    }
    const bool written = writeResult(options, output, results[0], state.layout, timing);
    krDestroyArray(results[0]);
    return written ? succeeded : usageOrInputFailed;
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

int run(const Options& options)
{
    char reason[1024];
    kelModule* module = kelOpenModule(options.module.c_str(), reason, sizeof reason);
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
