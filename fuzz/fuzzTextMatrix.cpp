// Feeds arbitrary bytes to the command-line host's text-matrix reader. It must either refuse the
// text with a message and a position, or give a matrix whose planes fit its shape; a matrix it
// gives must come back, bit for bit, from the text the writer makes of it.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzzCheck.h"
#include "tests/sameBits.h"
#include "tools/kelhost/textMatrix.h"

namespace {

bool samePlanes(const TextMatrix& a, const TextMatrix& b)
{
    if (a.rows != b.rows || a.columns != b.columns || a.isComplex != b.isComplex ||
        a.re.size() != b.re.size() || a.im.size() != b.im.size())
        return false;
    for (size_t i = 0; i < a.re.size(); ++i)
        if (!sameBits(a.re[i], b.re[i]))
            return false;
    for (size_t i = 0; i < a.im.size(); ++i)
        if (!sameBits(a.im[i], b.im[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    TextMatrix matrix;
    TextMatrixError error;
    if (!parseTextMatrix(text, matrix, error)) {
        require(!error.message.empty(), "a refused text came with no message");
        require(error.line >= 1, "a refused text came with no line");
        return 0;
    }
    const size_t count = matrix.rows * matrix.columns;
    require(matrix.re.size() == count, "real plane does not fit the shape");
    require(matrix.im.size() == (matrix.isComplex ? count : 0),
            "imaginary plane does not fit the shape and nature");
    if (count == 0)
        return 0;
    TextMatrix again;
    TextMatrixError againError;
    require(parseTextMatrix(formatTextMatrix(matrix), again, againError),
            "the writer's text of a matrix does not read back");
    require(samePlanes(matrix, again), "the writer's text reads back to other bits");
    return 0;
}
