// The file formats kelhost reads its arguments from and writes its result in, one row each of a
// table: chosen by a file's extension or named outright.
#ifndef TARQUEN_TOOLS_KELHOST_MATRIXFILES_H
#define TARQUEN_TOOLS_KELHOST_MATRIXFILES_H

#include <cstddef>
#include <string>
#include <string_view>

#include "matrix.h"

// Reads one file from the descriptor, from its current position to its end; false with why in
// failure. Memory running out raises std::bad_alloc.
using MatrixReader = bool (*)(int descriptor, Matrix& matrix, ReadFailure& failure);
// Writes a rows-by-columns column-major matrix (im null when real) through sink, keeping what
// the format keeps of layout. False with why in reason when the format cannot hold the matrix,
// or with an empty reason when the sink refused a piece; true with a warning in reason when the
// format held the values only in part (WAV samples clipped to full scale). Memory running out may raise
// std::bad_alloc.
using MatrixWriter = bool (*)(const double* re, const double* im, size_t rows, size_t columns,
                              const FileLayout& layout, const ByteSink& sink,
                              std::string& reason);

struct MatrixFormat {
    const char* name;
    const char* extensions; // lower case, without the dot, separated by spaces
    MatrixReader read;
    MatrixWriter write;
    const char* missing; // null when this build has the format, else why it does not
};

// The format called name; null for a name no format has.
const MatrixFormat* formatNamed(std::string_view name);

// The names of every format, "text, csv, npy and wav", for messages.
std::string formatNames();

// The format a file's extension says, in any case, and text for a name with no extension of a
// format and for "-", standard input or output.
const MatrixFormat& formatOfPath(std::string_view path);

// Reads the argument file at path ("-" for standard input) in format into matrix; with no
// format, standard input in the one its first bytes say (\x93NUMPY for npy, RIFF....WAVE for
// wav, text for any other) and a file in the one its extension says. False, with why in
// failure and matrix empty, when it cannot be read, memory running out among the reasons.
bool readMatrixFile(const std::string& path, const MatrixFormat* format, Matrix& matrix,
                    ReadFailure& failure);

// Writes a result in format, as MatrixWriter says.
bool writeMatrixFile(const MatrixFormat& format, const double* re, const double* im, size_t rows,
                     size_t columns, const FileLayout& layout, const ByteSink& sink,
                     std::string& reason);

#endif
