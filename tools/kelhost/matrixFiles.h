// The file formats kelhost reads its arguments from and writes its result in: chosen by a
// file's extension or named outright, and one place per direction that handles each.
#ifndef TARQUEN_TOOLS_KELHOST_MATRIXFILES_H
#define TARQUEN_TOOLS_KELHOST_MATRIXFILES_H

#include <string>
#include <string_view>

#include "textMatrix.h"

enum class MatrixFormat { text, csv, npy, wav };

// The format called name ("text", "csv", "npy" or "wav"); false for any other name.
bool formatNamed(std::string_view name, MatrixFormat& format);

// The format a file's extension says, in any case: .csv, .npy and .wav, and text for any other
// name and for "-", standard input or output.
MatrixFormat formatOfPath(std::string_view path);

const char* nameOf(MatrixFormat format);

// Why an argument file could not be read: line and column are 0 where they mean nothing.
struct ReadFailure {
    std::string message;
    size_t line = 0, column = 0;
};

// Reads the argument file at path ("-" for standard input) in format into matrix, column-major.
bool readMatrixFile(const std::string& path, MatrixFormat format, TextMatrix& matrix,
                    ReadFailure& failure);

// What the result takes over from the data file: a CSV result gets its header, when the header
// names as many columns as the result has, and its delimiter; a WAV result its sample rate.
struct ResultLayout {
    std::string header;
    char delimiter = ',';
    int sampleRate = 48000; // when the data did not come from a WAV file
};

// Writes the rows-by-columns column-major result (im null when real) in format through sink.
// false with reason filled in when the format cannot be written, or with an empty reason when
// the sink refused a piece. Memory running out raises std::bad_alloc.
bool writeMatrixFile(MatrixFormat format, const double* re, const double* im, size_t rows,
                     size_t columns, const ResultLayout& layout, const TextSink& sink,
                     std::string& reason);

#endif
