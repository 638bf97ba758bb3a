// What kelhost's format readers give and its writers take: a matrix with what its file said
// about it, why a file could not be read, and where written bytes go.
#ifndef TARQUEN_TOOLS_KELHOST_MATRIX_H
#define TARQUEN_TOOLS_KELHOST_MATRIX_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// How a WAV file stores its samples; other is any coding that is not plain PCM or float.
enum class SampleFormat { none, pcmU8, pcm16, pcm24, pcm32, float32, float64, other };

// What a file says beyond its values, and what a result written in the same format keeps.
struct FileLayout {
    int dimensions = 2;                      // .npy: the data's number of dimensions, 0 to 2
    std::string header;                      // CSV: the line of column names as written
    char delimiter = ',';                    // CSV: the delimiter the file uses
    int sampleRate = 0;                      // WAV: the sample rate, else 0
    SampleFormat sampleFormat = SampleFormat::none; // WAV: how the samples were stored
    bool bigEndian = false;                  // .npy: the values were big-endian ('>')
    size_t mixedSeparatorLine = 0;           // text: the first line whose values a tight comma
                                             // (1,5) and blanks both separate, else 0
};

struct Matrix {
    size_t rows = 0, columns = 0;
    bool isComplex = false;
    std::vector<double> re, im; // column-major; im empty when real
    FileLayout layout;
};

// Why a file could not be read: line and column count from 1 (the column in bytes), and are 0
// where they mean nothing.
struct ReadFailure {
    std::string message;
    size_t line = 0, column = 0;
};

// Where a writer sends its bytes, a piece at a time; false stops the writer.
using ByteSink = std::function<bool(std::string_view)>;

#endif
