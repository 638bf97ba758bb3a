// Drives kelFunction through the stand-in host with calls decoded from the fuzzer's bytes. Every
// call must end in exactly the error its arguments call for, with the identifier and message word
// for word, or in a result of the right shape and nature that matches the plain reference loop
// bit for bit; either way nothing may be left behind.
//
// The bytes, in order (a missing byte reads as 0):
//   0  argument count: mostly 2, else 0, 1, 3, -1, INT_MIN or INT_MAX
//   1  result count: 1, 0, -1 or 2
//   2  rows of the section array: mostly 5, else 6, 4, 0 or 1
//   3  sections L: 0 to 19 (0 to 7 for a long column)
//   4  data rows: 0 to 39; 200 to 239 a long column of 63 to 4097 rows; 240 and above a count
//      far beyond memory, the columns then 0
//   5  data columns: 0 to 5 (0 to 2 for a long column), or (240 and above) a count far beyond
//      memory, the rows then 0
//   6  bit 0: complex sections; bit 1: complex data; bits 2-4: k below 4 fails the call's
//      allocation k (counting from 0), 4 and above fails none
//   then the values, sections' real plane, their imaginary plane, the data's real plane and
//   imaginary plane, one code byte each: below 24 a special value, below 128 a small multiple
//   of 1/8, else the next 8 bytes are the double's bit pattern. A data plane takes at most 256
//   values from the bytes and repeats them to fill a long column.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzzCheck.h"
#include "kelHostApi.h"
#include "krOutOfMemory.h"
#include "referenceCascade.h"
#include "sameBits.h"

namespace {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    double value()
    {
        static const double specials[] = {
            +0.0, -0.0, 1.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY,
            std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
            DBL_MIN - std::numeric_limits<double>::denorm_min(), DBL_MIN, -DBL_MIN, DBL_MAX,
            -DBL_MAX, 1e300, -1e300, 1e-300, 1e154, -1e154, 0.5, 2.0, 1e-320, 0x1p-1060};
        const uint8_t code = byte();
        if (code < sizeof specials / sizeof specials[0])
            return specials[code];
        if (code < 128)
            return (int(code) - 76) / 8.0;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | byte();
        double result;
        std::memcpy(&result, &bits, sizeof result);
        return result;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

bool samePlane(const std::vector<double>& expected, const double* actual)
{
    for (size_t i = 0; i < expected.size(); ++i)
        if (!sameBits(expected[i], actual[i]))
            return false;
    return true;
}

size_t hugeCount(uint8_t code)
{
    static const size_t counts[] = {size_t(1) << 62, size_t(1) << 63, (size_t(1) << 63) + 1,
                                    SIZE_MAX,        size_t(1) << 50, (size_t(1) << 61) - 1,
                                    SIZE_MAX / 3,    SIZE_MAX / 10};
    return counts[code % (sizeof counts / sizeof counts[0])];
}

// Row counts on either side of the powers of two where a kernel may block or unroll its rows.
size_t longColumn(uint8_t code)
{
    static const size_t counts[] = {63,   64,   65,   127,  128,  129,  255,  256,
                                    257,  1023, 1024, 1025, 2047, 2048, 2049, 4095,
                                    4096, 4097, 511,  512};
    return counts[code % (sizeof counts / sizeof counts[0])];
}

// count values, the first distinct of them read and the rest repeating those.
void fillPlane(ByteReader& in, double* plane, size_t count, size_t distinct)
{
    for (size_t i = 0; i < count; ++i)
        plane[i] = i < distinct ? in.value() : plane[i % distinct];
}

int argumentCountOf(uint8_t code)
{
    static const int counts[] = {0, 1, 3, -1, INT_MIN, INT_MAX};
    return code % 16 < 10 ? 2 : counts[code % 16 - 10];
}

const kelModule* tarquen()
{
    static kelModule* module = [] {
        char reason[512] = "";
        kelModule* opened = kelOpenModule(TARQUEN_MODULE_PATH, reason, sizeof reason);
        if (!opened)
            fault(reason);
        return opened;
    }();
    return module;
}

struct Expected {
    const char* identifier = nullptr; // null when the call must succeed
    const char* message = nullptr;
};

} // namespace

// The module is loaded before fuzzing starts, so that libFuzzer counts its coverage from the
// first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarquen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    ByteReader in(bytes, size);
    const int argumentCount = argumentCountOf(in.byte());
    static const int resultCounts[] = {1, 0, -1, 2};
    const int resultCount = resultCounts[in.byte() % 4];
    static const size_t sectionRowCounts[] = {5, 5, 5, 5, 6, 4, 0, 1};
    const size_t sectionRows = sectionRowCounts[in.byte() % 8];
    const uint8_t sectionCode = in.byte(), rowCode = in.byte(), columnCode = in.byte();
    // Long columns come with at most 7 sections and two columns, to keep each input quick.
    const size_t sectionCount = sectionCode % (rowCode >= 200 && rowCode < 240 ? 8 : 20);
    // At most one count beyond memory, the other then 0, so that the data still take no room.
    const bool manyRows = rowCode >= 240, manyColumns = !manyRows && columnCode >= 240;
    const size_t rows = manyRows      ? hugeCount(rowCode)
                        : manyColumns ? 0
                        : rowCode >= 200 ? longColumn(rowCode)
                                       : rowCode % 40;
    const size_t columns = manyColumns ? hugeCount(columnCode)
                           : manyRows  ? 0
                                       : columnCode % (rowCode >= 200 ? 3 : 6);
    const uint8_t natures = in.byte();
    const bool sectionsComplex = natures & 1, dataComplex = natures & 2;
    const size_t failingAllocation = (natures >> 2) & 7;

    const size_t baseArrays = krLiveArrayCount(), baseBlocks = krLiveBlockCount();
    krArray* sections = krCreateDoubleMatrix_730(sectionRows, sectionCount, sectionsComplex);
    krArray* data = krCreateDoubleMatrix_730(rows, columns, dataComplex);
    require(sections && data, "the host could not make the arguments");
    const size_t sectionValues = sectionRows * sectionCount;
    const size_t dataValues = manyRows || manyColumns ? 0 : rows * columns;
    for (size_t i = 0; i < sectionValues; ++i)
        krGetPr(sections)[i] = in.value();
    for (size_t i = 0; sectionsComplex && i < sectionValues; ++i)
        krGetPi(sections)[i] = in.value();
    const size_t distinctValues = dataValues < 256 ? dataValues : 256;
    fillPlane(in, krGetPr(data), dataValues, distinctValues);
    if (dataComplex)
        fillPlane(in, krGetPi(data), dataValues, distinctValues);

    // Exactly as many argument slots as the count names (up to three), each on the heap, so that
    // the sanitizer catches a module that reads past them.
    const size_t slotsGiven = argumentCount < 0 ? 0 : argumentCount > 3 ? 3 : size_t(argumentCount);
    auto* arguments = new const krArray*[slotsGiven];
    for (size_t i = 0; i < slotsGiven; ++i)
        arguments[i] = i == 0 ? sections : data;
    const size_t resultSlots = resultCount > 1 ? size_t(resultCount) : 1;
    auto* results = new krArray*[resultSlots];

    // The call's allocations in order: the result array, the zero block for real data through
    // complex sections, the state block.
    const size_t allocations = sectionsComplex && !dataComplex ? 3 : 2;
    Expected expected;
    if (argumentCount < 2) {
        expected = {"Corvane:tarquen", "Not enough input arguments."};
    } else if (argumentCount > 2) {
        expected = {"Corvane:tarquen", "Too many input arguments."};
    } else if (sectionRows != 5 || sectionCount == 0) {
        expected = {"Corvane:tarquen", "Second-order section matrix must be a non-empty Lx6 matrix"};
    } else if (failingAllocation < allocations) {
        expected = {krOutOfMemoryIdentifier, krOutOfMemoryMessage};
    }
    if (failingAllocation < 4)
        krFailAllocationAfter(failingAllocation);

    kelOutcome outcome;
    const bool ok = kelCall(tarquen(), resultCount, results, argumentCount, arguments, &outcome);
    krCancelAllocationFailure();
    require(ok != outcome.failed, "kelCall's answer and its outcome disagree");
    require(outcome.leakedBlocks == 0, "the module left a block behind");
    require(outcome.leakedArrays == 0, "the module left an array behind");
    if (expected.identifier) {
        require(!ok, "a call that must fail succeeded");
        require(std::strcmp(outcome.identifier, expected.identifier) == 0, "wrong error identifier");
        require(std::strcmp(outcome.message, expected.message) == 0, "wrong error message");
        require(!results[0], "a failed call handed out a result");
    } else {
        require(ok, "a call that must succeed failed");
        const krArray* y = results[0];
        require(y && krGetM(y) == rows && krGetN(y) == columns, "result of the wrong shape");
        require(krIsComplex(y) == (sectionsComplex || dataComplex), "result of the wrong nature");
        const double* xRe = krGetPr(data);
        const double* sRe = krGetPr(sections);
        const std::vector<double> dataRe(xRe, xRe + dataValues);
        const std::vector<double> sectionsRe(sRe, sRe + sectionValues);
        if (manyColumns) {
            // An empty result: no values, and far too many columns for the reference loop.
        } else if (!sectionsComplex) {
            require(samePlane(reference::cascadeReal(dataRe, sectionsRe, rows, columns), krGetPr(y)),
                    "real plane differs from the reference loop");
            if (dataComplex) {
                const std::vector<double> dataIm(krGetPi(data), krGetPi(data) + dataValues);
                require(samePlane(reference::cascadeReal(dataIm, sectionsRe, rows, columns),
                                  krGetPi(y)),
                        "imaginary plane differs from the reference loop");
            }
        } else {
            const std::vector<double> dataIm =
                dataComplex ? std::vector<double>(krGetPi(data), krGetPi(data) + dataValues)
                            : std::vector<double>(dataValues, +0.0);
            const std::vector<double> sectionsIm(krGetPi(sections),
                                                 krGetPi(sections) + sectionValues);
            const reference::Planes expectedY = reference::cascadeComplex(
                {dataRe, dataIm}, {sectionsRe, sectionsIm}, rows, columns);
            require(samePlane(expectedY.re, krGetPr(y)), "real plane differs from the reference loop");
            require(samePlane(expectedY.im, krGetPi(y)),
                    "imaginary plane differs from the reference loop");
        }
    }
    for (size_t i = 0; i < resultSlots; ++i)
        krDestroyArray(results[i]);
    delete[] results;
    delete[] arguments;
    krDestroyArray(sections);
    krDestroyArray(data);
    require(krLiveArrayCount() == baseArrays, "an array outlived the call");
    require(krLiveBlockCount() == baseBlocks, "a block outlived the call");
    return 0;
}
