// kelhost's command line: the options it takes, its usage text and the run they describe.
#ifndef TARQUEN_TOOLS_KELHOST_OPTIONS_H
#define TARQUEN_TOOLS_KELHOST_OPTIONS_H

#include <string>
#include <vector>

#include "filterForms.h"
#include "keptColumns.h"
#include "matrix.h"
#include "matrixFiles.h"

enum ExitStatus { succeeded = 0, moduleFailed = 1, usageOrInputFailed = 2 };

// An argument file, and the format its FMT: prefix names (null when it has none).
struct ArgumentFile {
    std::string path;
    const MatrixFormat* format = nullptr;
};

struct Options {
    std::string module;
    std::vector<ArgumentFile> argumentFiles; // with --sos, its file comes first
    bool haveSos = false;
    // As --form names it; after readOptions, the form the run filters in: without --form,
    // transposed for --sos (scipy's rows, scipy's arithmetic), direct (the module's) otherwise.
    FilterForm form = FilterForm::none;
    std::vector<ColumnRange> keptColumns;
    std::string output = "-";
    bool timing = false;
    // Null when no option names one: then standard input's first bytes say, and each file's
    // extension.
    const MatrixFormat* inputFormat = nullptr;
    const MatrixFormat* outputFormat = nullptr;
    // For a WAV result; 0 and none when no option names them: then the data file's own.
    int sampleRate = 0;
    SampleFormat sampleFormat = SampleFormat::none;
};

// Reads the command line into options. Returns -1 when the run goes on, else the exit status,
// after --help or --version has been shown or a usage error reported.
int readOptions(int argc, char** argv, Options& options);

bool isWav(const MatrixFormat& format);

// Reports a usage error on standard error with a pointer to --help; returns its exit status.
int usageError(const std::string& message);

// The usage in one line, for a command line that lacks what every run needs.
constexpr const char* usageLine = "usage: kelhost MODULE ARGFILE... [-o FILE]";

#endif
