// Feeds arbitrary bytes to kelhost's .npy reader, as a regular file and, when they fit a pipe's
// buffer, through a pipe. It must refuse them with a reason or give a matrix whose planes fit
// its shape; both ways must agree; and a matrix it gives must come back bit for bit from the
// file the writer makes of it, in the byte order it was read in.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzzCheck.h"
#include "fuzz/sameMatrix.h"
#include "tools/kelhost/npyFile.h"

namespace {

// Reads bytes as a regular file, from a descriptor that lives as long as the process.
bool readAsFile(const uint8_t* bytes, size_t size, Matrix& matrix, std::string& reason)
{
    static const int descriptor = memfd_create("fuzzNpy", 0);
    require(descriptor >= 0, "no memory file");
    require(ftruncate(descriptor, 0) == 0 && pwrite(descriptor, bytes, size, 0) == ssize_t(size) &&
                lseek(descriptor, 0, SEEK_SET) == 0,
            "cannot fill the memory file");
    ReadFailure failure;
    const bool done = readNpy(descriptor, matrix, failure);
    reason = failure.message;
    return done;
}

bool readAsPipe(const uint8_t* bytes, size_t size, Matrix& matrix, std::string& reason)
{
    int ends[2];
    require(pipe(ends) == 0, "no pipe");
    require(write(ends[1], bytes, size) == ssize_t(size), "cannot fill the pipe");
    close(ends[1]);
    ReadFailure failure;
    const bool done = readNpy(ends[0], matrix, failure);
    reason = failure.message;
    close(ends[0]);
    return done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Matrix matrix;
    std::string reason;
    const bool accepted = readAsFile(bytes, size, matrix, reason);
    if (size < 65536) {
        Matrix piped;
        std::string pipedReason;
        require(readAsPipe(bytes, size, piped, pipedReason) == accepted,
                "a pipe and a file of the same bytes are judged differently");
        require(!accepted || sameMatrix(matrix, piped), "a pipe gives other values than a file");
    }
    if (!accepted) {
        require(!reason.empty(), "a refused file came with no reason");
        return 0;
    }
    const size_t count = matrix.rows * matrix.columns;
    require(matrix.re.size() == count, "real plane does not fit the shape");
    require(matrix.im.size() == (matrix.isComplex ? count : 0),
            "imaginary plane does not fit the shape and nature");
    std::string written;
    // The writer takes a matrix as complex when im is not null, with no values as well.
    static const double noValues[1] = {};
    const double* im = !matrix.isComplex   ? nullptr
                       : matrix.im.empty() ? noValues
                                           : matrix.im.data();
    require(writeNpy(matrix.re.data(), im, matrix.rows,
                     matrix.columns, matrix.layout,
                     [&](std::string_view piece) {
                         written.append(piece);
                         return true;
                     },
                     reason),
            "the writer stopped");
    Matrix again;
    require(
        readAsFile(reinterpret_cast<const uint8_t*>(written.data()), written.size(), again, reason),
        "the writer's file does not read back");
    require(sameMatrix(matrix, again), "the writer's file reads back to other bits");
    require(again.layout.bigEndian == matrix.layout.bigEndian,
            "the writer's file is not in the byte order of the file read");
    return 0;
}
