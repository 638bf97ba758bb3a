// The committed reference vectors (tests/vectors, written by an independent Python transcription
// of the recurrence) through kelFunction and through each kernel called directly, bit for bit.
// Built with each compiler and optimisation level, this shows that every build gives the same
// bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostSupport.h"
#include "testPaths.h"
#include "kernels/cascade.h"
#include "kernels/dispatch/filter.h"
#include "referenceCascade.h"
#include "testSupport.h"

namespace {

struct Planes {
    std::vector<double> re, im;
    bool isComplex = false;
};

struct VectorCase {
    std::string name;
    size_t sectionCount = 0, rows = 0, columns = 0;
    Planes sections, data, result;
};

// One line of float.hex text; strtod reads hexadecimal floats, "inf" and "nan".
bool readValues(std::istream& in, size_t count, std::vector<double>& values)
{
    std::string line;
    if (!std::getline(in, line))
        return false;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        char* end = nullptr;
        values.push_back(std::strtod(word.c_str(), &end));
        if (*end != '\0')
            return false;
    }
    return values.size() == count;
}

bool readPlanes(std::istream& in, const std::string& nature, size_t count, Planes& planes)
{
    planes.isComplex = nature == "complex";
    return (planes.isComplex || nature == "real") && readValues(in, count, planes.re) &&
           (!planes.isComplex || readValues(in, count, planes.im));
}

std::vector<VectorCase> readVectors(const char* path)
{
    std::ifstream in(path);
    std::vector<VectorCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        VectorCase c;
        std::string word, sectionNature, dataNature, resultNature, end;
        bool ok = bool(std::istringstream(line) >> word >> c.name) && word == "case";
        ok = ok && std::getline(in, line) &&
             std::istringstream(line) >> word >> c.sectionCount >> sectionNature &&
             word == "sections" && readPlanes(in, sectionNature, 5 * c.sectionCount, c.sections);
        ok = ok && std::getline(in, line) &&
             std::istringstream(line) >> word >> c.rows >> c.columns >> dataNature &&
             word == "data" && readPlanes(in, dataNature, c.rows * c.columns, c.data);
        ok = ok && std::getline(in, line) && std::istringstream(line) >> word >> resultNature &&
             word == "result" && readPlanes(in, resultNature, c.rows * c.columns, c.result);
        ok = ok && std::getline(in, end) && end == "end";
        if (!ok) {
            ADD_FAILURE() << path << ": malformed case after " << (cases.empty() ? "the start"
                                                                                 : cases.back().name);
            return cases;
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// The recorded bits, bit for bit. The file records a NaN as "nan": a quiet NaN with no payload,
// which is what every NaN of these cases is. Its sign is the one thing the machines differ in: a
// NaN made by an invalid operation (∞ − ∞, 0·∞) has the sign bit set on x86-64 and clear on
// aarch64 and s390x, and every NaN it reaches carries that sign on. So a NaN must have every bit
// of the recorded one but the sign.
bool asRecorded(double expected, double actual)
{
    const uint64_t sign = uint64_t(1) << 63;
    if (std::isnan(expected))
        return std::isnan(actual) && ((bitsOf(expected) ^ bitsOf(actual)) & ~sign) == 0;
    return bitsOf(expected) == bitsOf(actual);
}

::testing::AssertionResult asRecorded(const double* expected, const double* actual, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!asRecorded(expected[i], actual[i]))
            return ::testing::AssertionFailure()
                   << "element " << i << ": expected " << std::hexfloat << expected[i] << " ("
                   << std::hex << bitsOf(expected[i]) << "), got " << std::hexfloat << actual[i]
                   << " (" << std::hex << bitsOf(actual[i]) << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult asRecorded(const std::vector<double>& expected, const double* actual)
{
    return asRecorded(expected.data(), actual, expected.size());
}

const std::vector<VectorCase>& vectors()
{
    static const std::vector<VectorCase> cases = readVectors(TARQUEN_VECTORS_PATH);
    return cases;
}

TEST(ReferenceVectors, KelFunctionGivesTheRecordedBits)
{
    const LoadedModule module(TARQUEN_MODULE_PATH);
    ASSERT_FALSE(vectors().empty()) << "no cases read from " << TARQUEN_VECTORS_PATH;
    for (const VectorCase& c : vectors()) {
        SCOPED_TRACE(c.name);
        const Array sections = makeArray(5, c.sectionCount, c.sections.re,
                                         c.sections.isComplex ? &c.sections.im : nullptr);
        const Array data =
            makeArray(c.rows, c.columns, c.data.re, c.data.isComplex ? &c.data.im : nullptr);
        const CallResult call = module.call({sections.get(), data.get()});
        ASSERT_TRUE(call.result) << call.identifier << ": " << call.message;
        const krArray* y = call.result.get();
        ASSERT_EQ(krGetM(y), c.rows);
        ASSERT_EQ(krGetN(y), c.columns);
        ASSERT_EQ(krIsComplex(y), c.result.isComplex);
        EXPECT_TRUE(asRecorded(c.result.re, krGetPr(y)));
        if (c.result.isComplex) {
            EXPECT_TRUE(asRecorded(c.result.im, krGetPi(y)));
        }
    }
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

// The kernels called directly: as the gateway calls them, and each instruction-set path on its
// own; every set must give the recorded bits on every case.
std::vector<TestPath> kernelSets()
{
    std::vector<TestPath> sets = {asCalled()};
    sets.insert(sets.end(), std::begin(instructionSetPaths), std::end(instructionSetPaths));
    return sets;
}

TEST(ReferenceVectors, EveryKernelGivesTheRecordedBits)
{
    for (const TestPath& kernels : kernelSets()) {
        if (!kernels.usable()) {
            std::printf("the %s path is not usable on this processor: not run\n", kernels.name);
            continue;
        }
        for (const VectorCase& c : vectors()) {
            SCOPED_TRACE(std::string(kernels.name) + ", " + c.name);
            const size_t n = c.rows * c.columns, stateCount = 2 * c.sectionCount * c.columns;
            std::vector<double> yRe(n, -1.0), yIm(n, -1.0);
            if (!c.sections.isComplex && !c.data.isComplex) {
                kernels.cascadeReal(c.data.re.data(), yRe.data(), c.sections.re.data(),
                                    stateCount, c.columns, c.rows, c.sectionCount);
            } else if (!c.sections.isComplex) {
                kernels.cascadeSplit(c.data.re.data(), c.data.im.data(), yRe.data(), yIm.data(),
                                     c.sections.re.data(), stateCount, c.columns, c.rows,
                                     c.sectionCount);
            } else {
                // Real data comes with no imaginary plane at all: the kernel must not read one.
                kernels.cascadeComplex(c.data.re.data(),
                                       c.data.isComplex ? c.data.im.data() : nullptr, yRe.data(),
                                       yIm.data(), c.sections.re.data(), c.sections.im.data(),
                                       c.data.isComplex, stateCount, c.columns, c.rows,
                                       c.sectionCount);
            }
            EXPECT_TRUE(asRecorded(c.result.re, yRe.data()));
            if (c.result.isComplex) {
                EXPECT_TRUE(asRecorded(c.result.im, yIm.data()));
            }
        }
    }
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

// The C++ reference loop that judges the kernels elsewhere agrees with the Python one.
TEST(ReferenceVectors, ReferenceLoopGivesTheRecordedBits)
{
    for (const VectorCase& c : vectors()) {
        SCOPED_TRACE(c.name);
        if (!c.sections.isComplex) {
            EXPECT_TRUE(asRecorded(c.result.re.data(),
                                 reference::cascadeReal(c.data.re, c.sections.re, c.rows,
                                                        c.columns).data(),
                                 c.result.re.size()));
            if (c.data.isComplex) {
                EXPECT_TRUE(asRecorded(c.result.im.data(),
                                     reference::cascadeReal(c.data.im, c.sections.re, c.rows,
                                                            c.columns).data(),
                                     c.result.im.size()));
            }
        } else {
            const std::vector<double> zeros(c.data.re.size(), 0.0);
            const reference::Planes y = reference::cascadeComplex(
                {c.data.re, c.data.isComplex ? c.data.im : zeros},
                {c.sections.re, c.sections.im}, c.rows, c.columns);
            EXPECT_TRUE(asRecorded(c.result.re.data(), y.re.data(), y.re.size()));
            EXPECT_TRUE(asRecorded(c.result.im.data(), y.im.data(), y.im.size()));
        }
    }
}

} // namespace
