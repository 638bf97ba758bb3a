// WAV files, read and written through libsndfile: one column per channel, one row per frame.
//
// Integer PCM is scaled to [-1, 1) as audio tools do (a 16-bit sample k reads as k/32768, an
// 8-bit one as (k - 128)/128); float and double samples read as they are. A result is written
// in the coding its layout names, 16-, 24- or 32-bit PCM, 32- or 64-bit float, and as 64-bit
// float for any other: integer samples are scaled back as they were read (x·2^(bits-1), rounded
// to the nearest, half way to even) and clipped to full scale, and only 64-bit float keeps every
// double's bits. A complex matrix has no WAV form.
#ifndef TARQUEN_TOOLS_KELHOST_WAVFILE_H
#define TARQUEN_TOOLS_KELHOST_WAVFILE_H

#include <cstddef>
#include <string>

#include "matrix.h"

// Reads one WAV file (RIFF, WAVE_FORMAT_EXTENSIBLE or RF64) from the descriptor, from its
// current position, its sample rate and sample format in the matrix's layout; standard input
// and pipes are read whole first. False, with why in failure, when libsndfile cannot read it as
// WAV; memory running out raises std::bad_alloc.
bool readWav(int descriptor, Matrix& matrix, ReadFailure& failure);

// Whether a rows-by-columns matrix can be written as WAV; false, with why in reason, when it is
// complex, has no columns, has more channels than libsndfile takes or more than 4 GiB of samples.
bool wavWritable(bool isComplex, size_t rows, size_t columns, std::string& reason);

// Writes a rows-by-columns column-major matrix (im null when real) as a WAV file in the layout's
// sample format and at its sample rate. False, with why in reason, when wavWritable refuses it,
// the layout has no sample rate or one the header cannot hold, an integer coding meets NaN,
// libsndfile fails or memory runs out; false with reason empty when the sink refuses a piece
// (the sink knows why). True with a warning in reason when samples were clipped to full scale,
// or, as 32-bit float, overflowed to Inf.
bool writeWav(const double* re, const double* im, size_t rows, size_t columns,
              const FileLayout& layout, const ByteSink& sink, std::string& reason);

#endif
