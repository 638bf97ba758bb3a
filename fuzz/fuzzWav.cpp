// Feeds arbitrary bytes to kelhost's WAV reader, as a regular file and, when they fit a pipe's
// buffer, through a pipe (read whole, then given to libsndfile from memory). It must refuse them
// with a reason or give a matrix whose plane fits its shape; both ways must agree; and a matrix
// it gives must come back bit for bit, with its sample rate, from the file the writer makes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzzCheck.h"
#include "fuzz/sameMatrix.h"
#include "tools/kelhost/wavFile.h"

namespace {

bool readAsFile(const uint8_t* bytes, size_t size, Matrix& matrix, int& rate,
                std::string& reason)
{
    static const int descriptor = memfd_create("fuzzWav", 0);
    require(descriptor >= 0, "no memory file");
    require(ftruncate(descriptor, 0) == 0 && pwrite(descriptor, bytes, size, 0) == ssize_t(size) &&
                lseek(descriptor, 0, SEEK_SET) == 0,
            "cannot fill the memory file");
    ReadFailure failure;
    const bool done = readWav(descriptor, matrix, failure);
    reason = failure.message;
    rate = matrix.layout.sampleRate;
    return done;
}

bool readAsPipe(const uint8_t* bytes, size_t size, Matrix& matrix, int& rate,
                std::string& reason)
{
    int ends[2];
    require(pipe(ends) == 0, "no pipe");
    require(write(ends[1], bytes, size) == ssize_t(size), "cannot fill the pipe");
    close(ends[1]);
    ReadFailure failure;
    const bool done = readWav(ends[0], matrix, failure);
    reason = failure.message;
    rate = matrix.layout.sampleRate;
    close(ends[0]);
    return done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Matrix matrix;
    int rate = 0;
    std::string reason;
    const bool accepted = readAsFile(bytes, size, matrix, rate, reason);
    if (size < 65536) {
        Matrix piped;
        int pipedRate = 0;
        std::string pipedReason;
        require(readAsPipe(bytes, size, piped, pipedRate, pipedReason) == accepted,
                "a pipe and a file of the same bytes are judged differently");
        require(!accepted || (sameMatrix(matrix, piped) && rate == pipedRate),
                "a pipe gives other values than a file");
    }
    if (!accepted) {
        require(!reason.empty(), "a refused file came with no reason");
        return 0;
    }
    require(matrix.columns >= 1 && !matrix.isComplex && matrix.im.empty() &&
                matrix.re.size() == matrix.rows * matrix.columns,
            "the plane does not fit the shape");
    std::string written;
    if (!writeWav(
            matrix.re.data(), nullptr, matrix.rows, matrix.columns, matrix.layout,
            [&](std::string_view piece) {
                written.append(piece);
                return true;
            },
            reason)) {
        require(!reason.empty(), "the writer failed with no reason");
        return 0;
    }
    Matrix again;
    int againRate = 0;
    require(readAsFile(reinterpret_cast<const uint8_t*>(written.data()), written.size(), again,
                       againRate, reason),
            "the writer's file does not read back");
    require(sameMatrix(matrix, again) && againRate == rate,
            "the writer's file reads back to other bits");
    return 0;
}
