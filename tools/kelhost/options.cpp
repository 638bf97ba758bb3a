/*
 * Turns the command line into an Options value, or ends the run early with an exit status.
 * getopt_long first collects the switches in whatever order they come; the words left over then
 * become the module and its argument files. Checks that depend on several options at once wait
 * until that loop is over, because an option may come after the one it affects. Helpers in the
 * unnamed namespace translate single words (a sample format, a rate, a FMT:PATH), and usage
 * mistakes go through usageError, whose result the caller returns at once.
 */
#include "options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fileAccess.h"

namespace {
// The -h case prints this whole. The backslash in \\x93NUMPY is doubled so that the help shows
// those characters; a single one would put the raw byte 0x93 into the output. The defaults and
// names told here are set in code elsewhere, such as sampleFormatNames and the end of readOptions,
// so a change there needs one here too.
constexpr const char* usageText =
    "usage: kelhost MODULE ARGFILE... [-o FILE] [--sos=FILE] [--form=FORM]\n"
    "               [--keep-columns=LIST] [--timing] [--input-format=FMT] [--output-format=FMT]\n"
    "               [--wav-format=SAMPLES] [--rate=HZ]\n"
    "       kelhost --help | --version\n"
    "\n"
    "Loads MODULE, a shared library that exports kelFunction, reads every ARGFILE as a matrix\n"
    "(\"-\" reads standard input), calls kelFunction with those arguments and one result slot,\n"
    "and writes the result to standard output.\n"
    "\n"
    "  -o, --output=FILE       write the result where the shell's '> FILE' would ('-' is\n"
    "                          standard output), in the format FILE's extension or FMT:FILE\n"
    "                          says (standard output, and so '> FILE', gets text). A regular\n"
    "                          file is replaced only by a complete result, keeping its mode,\n"
    "                          owner, ACL and extended attributes; a new file gets the mode\n"
    "                          '>' gives it (0666 less the umask, or the folder's default\n"
    "                          ACL). A device, FIFO or terminal is written straight through,\n"
    "                          and a file with other hard links, in a folder that cannot take\n"
    "                          a new file, or whose owner or attributes a new file cannot be\n"
    "                          given, is written in place: there a failure while writing\n"
    "                          cannot keep the old content.\n"
    "  --sos=FILE              read the sections from FILE as scipy writes them, L rows\n"
    "                          [b0 b1 b2 a0 a1 a2] with a0 = 1, as the first argument,\n"
    "                          before the ARGFILEs: to MODULE (--form direct) as its 5-by-L\n"
    "                          array, one section a column (-a1, -a2, b0, b1, b2)\n"
    "  --form=FORM             the arithmetic: direct (the module's own direct form II,\n"
    "                          through the module), transposed (scipy's transposed direct\n"
    "                          form II, scipy.signal.sosfilt's bits) or exact (the transposed\n"
    "                          form in double-double arithmetic, rounded once: within about\n"
    "                          half a unit in the last place of the largest output), the last\n"
    "                          two through libtarquen_filter. By default transposed with\n"
    "                          --sos, since scipy's rows come from scipy and expect its bits,\n"
    "                          and direct without it, the module's bits for its own sections.\n"
    "                          Without --sos the other forms take each section (c0..c4) as\n"
    "                          scipy's row (c2, c3, c4, 1, -c0, -c1), exactly. transposed is\n"
    "                          more accurate than direct on high-passes over data with an\n"
    "                          offset, and exact more than both.\n"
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
    "for any other name); standard input is read as its first bytes say (npy for \\x93NUMPY,\n"
    "wav for RIFF....WAVE, else text) and standard output is text, unless the options say\n"
    "otherwise. An ARGFILE (or --sos FILE, or -o FILE) written FMT:FILE is read (written) as\n"
    "FMT whatever its name, as in csv:data.txt or csv:- (write ./csv:x for a file whose name\n"
    "begins so). So '-o a.csv' writes CSV (the data's delimiter and header) where '> a.csv'\n"
    "gets standard output's text (blanks, no header); '-o text:a.csv' and '> a.csv' write the\n"
    "same bytes, as do '-o a.csv' and '--output-format=csv > a.csv'.\n"
    "\n"
    "A text matrix has one row per line, values separated by spaces, tabs or a comma; '#'\n"
    "outside a value starts a comment and blank lines are skipped. A value is a whole token: a\n"
    "real (1.5, -2e3, Inf, NaN in any case) or a complex a+bj, a-bj or bj (i for j will do).\n"
    "CSV is the same with a delimiter and a header. The delimiter is the first of ',', ';' or a\n"
    "tab on the first line that holds anything, or blanks when it has none, as np.savetxt\n"
    "writes. That line is a header of names, skipped, when no field of it begins with a number;\n"
    "a line that reads as numbers is data, always. With ',', ';' or a tab a field is exactly\n"
    "what lies between two delimiters: an empty field and a blank inside a field are errors,\n"
    "and a value may stand in double quotes. A CSV result takes the data file's header and\n"
    "delimiter. The result is written with the shortest text that reads back to the same bits,\n"
    "complex values as a+bj, which numpy.loadtxt(dtype=complex) reads; a NaN is written NaN or\n"
    "-NaN, its payload lost (.npy and double WAV keep it).\n"
    "\n"
    "An .npy file may hold any numeric dtype (converted to double or, for complex dtypes, to\n"
    "complex double), 1-D as one column; a result is written as float64 or complex128, and 1-D\n"
    "when the data was and the result has one column. A WAV file is read as one column per\n"
    "channel, integer samples scaled to [-1, 1) (a 16-bit sample k reads as k/32768); one cut\n"
    "short (a data chunk longer than the file, a partial frame) is refused. A WAV result's\n"
    "integer samples are scaled back as they were read, rounded to the nearest, and clipped to\n"
    "full scale with a warning that counts them; NaN has no integer form. Float samples are\n"
    "rounded to 32 bits, with a warning for values past their range (Inf). Only double samples\n"
    "keep every value exactly. A complex result cannot be written as WAV.\n"
    "\n"
    "Warnings on standard error, the exit status kept: sections with a pole on or outside the\n"
    "unit circle (the filter is unstable), a result with NaN or Inf from finite arguments, and\n"
    "a text line whose values blanks and a comma with no blank beside it (0,5 1,5) separate.\n"
    "When the sections' shape is refused, a hint follows: an L-by-6 file is scipy's sos, to be\n"
    "given with --sos; a 6-by-L or an L-by-5 one is to be transposed; other row counts are told\n"
    "the sections need 5; data given before sections is told so. A 5-by-6 file that is a stable\n"
    "scipy design but unstable as the module's sections is refused without --sos. A decimal\n"
    "comma (0,5) is refused with a pointer to converting the file.\n"
    "\n"
    "Exit status: 0 on success, 1 when the module raises an error (reported as\n"
    "'kelhost: IDENTIFIER: MESSAGE'), 2 on a usage, input or output error, running out of\n"
    "memory at any step and a standard output that cannot be written (a full disk) included.\n"
    "A pipe closed downstream ends kelhost quietly by SIGPIPE, as it ends other filters\n"
    "(where SIGPIPE is ignored, it is an output error); -o's temporary file is removed.\n";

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

// Compares whole names, case included, so pcm16 matches and PCM16 does not. When nothing matches,
// format keeps its earlier value. The message for an unknown name in readOptions spells out the
// list by hand, so a new row in the table has to be added there as well.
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
    // Ten characters are enough for INT_MAX where int has 32 bits (2147483647), and the largest
    // ten-digit number still fits in long long, so std::stoll below can neither overflow nor meet
    // a character it cannot read. Signs, blanks, 44.1 and 48k fail the digit test. Leading zeros
    // count towards the length.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const long long value = std::stoll(std::string(text));
    // Ten digits can still exceed INT_MAX, as 9999999999 does, so the range is checked before
    // narrowing to int. Refusing 0 matters as well: readOptions takes a sampleRate above 0 to mean
    // that --rate was given.
    if (value < 1 || value > INT_MAX)
        return false;
    rate = int(value);
    return true;
}

// Writes text to standard output; returns the exit status, after saying why when it could not.
int printed(std::string_view text)
{
    if (writeAll(STDOUT_FILENO, text))
        return succeeded;
    // The reason comes from errno as the failed write left it, so no other call may come between
    // the two.
    std::fprintf(stderr, "kelhost: standard output: cannot write: %s\n", std::strerror(errno));
    return usageOrInputFailed;
}

// Numbering starts at 256, above any single-byte option letter, so these values cannot collide
// with 'h' or 'o' in readOptions' switch. The default case there also relies on this when it tests
// optopt < 256.
enum LongOnly {
    timingOption = 256,
    versionOption,
    inputFormatOption,
    outputFormatOption,
    wavFormatOption,
    rateOption,
    sosOption,
    keepColumnsOption,
    formOption
};

// A word of the command line as a file: "FMT:PATH" when FMT is a format's name, else a path.
ArgumentFile argumentFileOf(const std::string& word)
{
    // Only the first colon can end a format name, and something must follow it. So csv:a:b is the
    // path a:b read as csv, while csv: with nothing after it stays a path, as does ./csv:x, whose
    // part before the colon is no format's name.
    const size_t colon = word.find(':');
    if (colon != std::string::npos && colon + 1 < word.size())
        if (const MatrixFormat* format = formatNamed(std::string_view(word).substr(0, colon)))
            return {word.substr(colon + 1), format};
    // A null format records that the word named none, which readOptions tests before it falls back
    // on --output-format or the extension.
    return {word, nullptr};
}

} // namespace

// Compares the text of the name, not the address of the descriptor.
bool isWav(const MatrixFormat& format) { return std::strcmp(format.name, "wav") == 0; }

// Hands back the exit status so that a caller can report and leave in one return statement. The
// message is passed as an argument to %s, not as the format itself, so a percent sign in a word
// the user typed is printed as it stands.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "kelhost: %s\nTry 'kelhost --help'.\n", message.c_str());
    return usageOrInputFailed;
}

// Returns -1 when the run should go on, otherwise the exit status to end with: after help, the
// version or a usage error. On such an early return options may be only partly filled. It starts
// from getopt's global optind without resetting it, so it is meant to run once per process.
int readOptions(int argc, char** argv, Options& options)
{
    // With a null flag field getopt_long returns the last field, so --help and --output share the
    // cases of -h and -o. The row of nulls ends the table and must stay last.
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
        {"form", required_argument, nullptr, formOption},
        {nullptr, 0, nullptr, 0},
    };
    // These catch a second -o or --keep-columns; --sos and --form need no flag here because
    // options itself shows whether they were given. The format and rate options may be repeated,
    // and the last one wins.
    bool haveOutput = false, haveKeptColumns = false;
    // Held back until the loop ends, so that the sections become the first argument wherever --sos
    // stands on the line.
    ArgumentFile sos;
    // Silences getopt's own messages, leaving the wording to usageError. The colon that opens the
    // option string below goes with it: a missing value is then returned as ':' and not as '?',
    // which lets the two mistakes be told apart.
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
            // Both -o '' and --output= arrive here as an empty string.
            if (optarg[0] == '\0')
                return usageError("-o needs a file name");
            // Stored with any FMT: prefix still on it; the prefix is split off after the loop,
            // when --output-format is known too.
            options.output = optarg;
            haveOutput = true;
            break;
        case inputFormatOption:
        case outputFormatOption: {
            // One lookup serves both options; the conditional below then picks the member that
            // receives the pointer. An unknown name returns before either is changed.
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
        case formOption: {
            // The value none doubles as the mark for not given yet, and the lookup below gives it
            // for an unknown name, so it must not stand for a real form.
            if (options.form != FilterForm::none)
                return usageError("--form given twice");
            options.form = filterFormNamed(optarg);
            if (options.form == FilterForm::none)
                return usageError(std::string("unknown form '") + optarg +
                                  "'; the forms are direct, transposed and exact");
            break;
        }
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
            // optopt is 'o' for --output as well as for -o, since both table entries carry that
            // letter. No other short option takes a value, so the line below deals with long ones.
            if (optopt == 'o')
                return usageError("-o needs a file name");
            return usageError(word.substr(0, word.find('=')) + " needs a value");
        default:
            // For an unknown short option optopt holds its letter, so -xh is reported as '-x'. For
            // an unknown long one it is 0, and the word itself is shown up to its equals sign:
            // --colour=red is reported as '--colour'.
            if (optopt != 0 && optopt < 256)
                return usageError(std::string("unknown option '-") + char(optopt) + "'");
            return usageError("unknown option '" + word.substr(0, word.find('=')) + "'");
        }
    }
    // After the loop optind is the index of the first word that is not an option; GNU getopt_long
    // moves such words behind the options as it goes, keeping their order, so switches may follow
    // file names.
    std::vector<std::string> words(argv + optind, argv + argc);
    if (words.empty())
        return usageError("no MODULE given");
    // Taken as it is, without argumentFileOf, so a colon in the module's name has no special
    // meaning.
    options.module = words[0];
    if (options.haveSos)
        options.argumentFiles.push_back(sos);
    for (auto word = words.begin() + 1; word != words.end(); ++word)
        options.argumentFiles.push_back(argumentFileOf(*word));
    const auto readsStandardInput = [](const ArgumentFile& file) { return file.path == "-"; };
    // Counted after the prefixes are split off, so that -, csv:- and --sos=- all count: "kelhost M
    // - csv:-" gives 2 and is refused, because the first reader would leave nothing for the
    // second. An output of - is not in this list.
    const auto standardInputs = std::count_if(options.argumentFiles.begin(),
                                              options.argumentFiles.end(), readsStandardInput);
    if (standardInputs > 1)
        return usageError("standard input ('-') can be read only once");
    if (options.inputFormat && standardInputs == 0)
        return usageError("--input-format names the format of standard input ('-'), which is "
                          "not read; name a file's own format as FMT:FILE, as in csv:data.txt");
    // -o FMT:FILE names the result's format as FMT:FILE names an argument's.
    const ArgumentFile output = argumentFileOf(options.output);
    // The formats are compared by address, which relies on formatNamed giving the same pointer
    // each time for one name. With that, -o csv:x --output-format=csv agrees with itself, and csv
    // against npy is refused.
    if (output.format && options.outputFormat && output.format != options.outputFormat)
        return usageError(std::string("-o ") + options.output + " and --output-format=" +
                          options.outputFormat->name + " name two formats");
    // Runs after the check above, whose message shows the word as typed. For -o text:a.csv the
    // path becomes a.csv and the format text, so the extension is not consulted below.
    if (output.format) {
        options.output = output.path;
        options.outputFormat = output.format;
    }
    // Last in the order of choice, after a prefix and --output-format. From here on outputFormat
    // is not null, which the WAV check below needs when it dereferences it.
    if (!options.outputFormat)
        options.outputFormat = &formatOfPath(options.output);
    // Decided only now because --sos and --form may come in either order; an explicit --form is
    // kept.
    if (options.form == FilterForm::none)
        options.form = options.haveSos ? FilterForm::transposed : FilterForm::direct;
    // Must follow the choice of output format, since the result may be WAV by prefix, by option or
    // by extension. So --rate=48000 passes with -o out.wav and is refused with -o out.csv.
    if ((options.sampleRate > 0 || options.sampleFormat != SampleFormat::none) &&
        !isWav(*options.outputFormat))
        return usageError(std::string("--rate and --wav-format are for a WAV result; this one is "
                                      "written as ") +
                          options.outputFormat->name);
    // Differs from the statuses returned above, so the caller can tell a finished parse from a run
    // that is already over.
    return -1;
}

