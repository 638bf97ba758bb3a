// kelhost's .npy and WAV files: the readers on what numpy.save and hand-made RIFF files hold,
// malformed files refused with their reason, the writers' bytes as numpy and scipy read them,
// and kelhost end to end giving back the module's own bits through either format.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fileContents.h"
#include "hostSupport.h"
#include "matrixFiles.h"
#include "matrixOf.h"
#include "npyFile.h"
#include "testSupport.h"
#include "wavFile.h"

namespace {
namespace fs = std::filesystem;

// A scratch folder, removed with everything in it.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        char pattern[] = "/tmp/kelhostFormats.XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
        EXPECT_FALSE(path.empty());
    }
    ~ScratchFolder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct CommandRun {
    int status = -1;
    std::string out, err;
};

// A word the shell takes as it is: the build's own paths may hold spaces.
std::string shellWord(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a command through the shell; scratch paths need no quoting, the build's paths are quoted.
CommandRun runCommand(const std::string& command, const ScratchFolder& folder)
{
    const std::string out = folder / "stdout", err = folder / "stderr";
    const int status = std::system((command + " >" + out + " 2>" + err).c_str());
    CommandRun run;
    if (status != -1 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readFile(out);
    run.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

std::string python(const std::string& words)
{
    return shellWord(TARQUEN_TEST_PYTHON) + " -B " + shellWord(FORMAT_FIXTURES) + " " + words;
}

// The readers' and the WAV writer's calls with the reason as a string and the rate apart.
bool readNpyFrom(int descriptor, Matrix& matrix, std::string& reason)
{
    ReadFailure failure;
    const bool done = readNpy(descriptor, matrix, failure);
    reason = failure.message;
    return done;
}

bool readWavFrom(int descriptor, Matrix& matrix, int& rate, std::string& reason)
{
    ReadFailure failure;
    const bool done = readWav(descriptor, matrix, failure);
    reason = failure.message;
    rate = matrix.layout.sampleRate;
    return done;
}

bool writeWavAt(const double* re, size_t rows, size_t columns, int rate, const ByteSink& sink,
                std::string& reason)
{
    FileLayout layout;
    layout.sampleRate = rate;
    return writeWav(re, nullptr, rows, columns, layout, sink, reason);
}

bool readNpyFile(const std::string& path, Matrix& matrix, std::string& reason)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0) << path;
    const bool done = readNpyFrom(descriptor, matrix, reason);
    EXPECT_EQ(::close(descriptor), 0) << "the reader closed the descriptor";
    return done;
}

bool readWavFile(const std::string& path, Matrix& matrix, int& rate, std::string& reason)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0) << path;
    const bool done = readWavFrom(descriptor, matrix, rate, reason);
    EXPECT_EQ(::close(descriptor), 0) << "the reader closed the descriptor";
    return done;
}

// Bytes given to the reader through a pipe, as standard input gives them.
template <class Reader>
bool readThroughPipe(const std::string& bytes, Reader reader)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_LT(bytes.size(), size_t(65536)); // fits the pipe's buffer, so no writer thread
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(ends[1]);
    const bool done = reader(ends[0]);
    ::close(ends[0]);
    return done;
}

bool writeToFile(const std::string& path, const std::function<bool(const ByteSink&)>& writer)
{
    std::string bytes;
    const bool done = writer([&](std::string_view piece) {
        bytes.append(piece);
        return true;
    });
    writeFile(path, bytes);
    return done;
}

// A matrix in the layout of formatFixtures.py's .txt files: rows and columns, then every value
// in column-major order as hexadecimal text, a complex one as two.
Matrix matrixFromHexText(const std::string& text)
{
    std::istringstream lines(text);
    Matrix matrix;
    lines >> matrix.rows >> matrix.columns;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string re, im;
        words >> re >> im;
        matrix.re.push_back(std::strtod(re.c_str(), nullptr));
        if (!im.empty()) {
            matrix.im.push_back(std::strtod(im.c_str(), nullptr));
            matrix.isComplex = true;
        }
    }
    return matrix;
}

void expectSameMatrix(const Matrix& expected, const Matrix& actual)
{
    ASSERT_EQ(actual.rows, expected.rows);
    ASSERT_EQ(actual.columns, expected.columns);
    ASSERT_EQ(actual.isComplex, expected.isComplex);
    ASSERT_EQ(actual.re.size(), expected.re.size());
    ASSERT_EQ(actual.im.size(), expected.im.size());
    EXPECT_TRUE(sameBits(expected.re, actual.re.data()));
    EXPECT_TRUE(sameBits(expected.im, actual.im.data()));
}

// Writes the matrix as .npy in the byte order of its layout.
bool writeNpyMatrix(const std::string& path, const Matrix& matrix)
{
    return writeToFile(path, [&](const ByteSink& sink) {
        // A writer takes a matrix as complex when im is not null, with no values as well.
        static const double noValues[1] = {};
        const double* im = !matrix.isComplex   ? nullptr
                           : matrix.im.empty() ? noValues
                                               : matrix.im.data();
        std::string reason;
        return writeNpy(matrix.re.data(), im, matrix.rows, matrix.columns, matrix.layout, sink,
                        reason);
    });
}

// ---- .npy -------------------------------------------------------------------------------------

// Every dtype numpy.save writes, in both byte orders and both orders, reads as numpy itself
// converts it to float64 or complex128.
TEST(NpyReader, ReadsWhatNumpySavesAsNumpyConvertsIt)
{
    ScratchFolder folder;
    ASSERT_EQ(runCommand(python("save " + folder.path), folder).status, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path))
        if (entry.path().extension() == ".npy")
            names.push_back(entry.path().stem());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Matrix matrix;
        std::string reason;
        ASSERT_TRUE(readNpyFile(folder / (name + ".npy"), matrix, reason)) << reason;
        expectSameMatrix(matrixFromHexText(readFile(folder / (name + ".txt"))), matrix);
    }
}

// A .npy file of version major.0 with this header dictionary and data.
std::string npyBytes(const std::string& dictionary, const std::string& data, int major = 1)
{
    const std::string header = dictionary + "\n";
    std::string bytes = "\x93NUMPY";
    bytes += char(major);
    bytes += '\0';
    const size_t length = header.size();
    bytes += char(length & 0xff);
    bytes += char(length >> 8);
    if (major > 1)
        bytes += std::string(2, '\0');
    return bytes + header + data;
}

// Appends a float's or a double's bytes little-endian, as '<f4' and '<f8' and WAV samples hold
// them on any machine.
template <typename Float>
void appendLittleEndian(std::string& bytes, Float value)
{
    using Bits = std::conditional_t<sizeof(Float) == 8, uint64_t, uint32_t>;
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t b = 0; b < sizeof bits; ++b)
        bytes += char(bits >> (8 * b));
}

std::string doubleBytes(const std::vector<double>& values)
{
    std::string bytes;
    for (const double value : values)
        appendLittleEndian(bytes, value);
    return bytes;
}

std::string f8(const std::string& shape, const char* order = "False")
{
    return std::string("{'descr': '<f8', 'fortran_order': ") + order + ", 'shape': " + shape +
           ", }";
}

struct MalformedFile {
    const char* what;
    std::string bytes;
    std::string reason;
};

TEST(NpyReader, RefusesMalformedFilesWithTheirReason)
{
    const std::string six = doubleBytes({1, 2, 3, 4, 5, 6});
    const std::string unsupported =
        "': only bool, integers, float16/32/64 and complex64/128 can be read";
    const MalformedFile cases[] = {
        {"empty", "", "not an .npy file: it is empty"},
        {"text", "1 2 3\n", "not an .npy file: it does not begin with \\x93NUMPY"},
        {"magic cut short", "\x93NUM", "truncated header: the file ends after 4 bytes"},
        {"no header length", std::string("\x93NUMPY\x01\x00\x10", 9),
         "truncated header: the file ends after 9 bytes"},
        {"header cut short", npyBytes(f8("(6,)"), "").substr(0, 30),
         "truncated header: the file ends within its 58-byte header"},
        {"version 4.0", npyBytes(f8("(6,)"), six, 4),
         "unsupported .npy version 4.0 (1.0, 2.0 and 3.0 can be read)"},
        {"not a dictionary", npyBytes("('<f8', False, (6,))", six),
         "bad header dictionary: it does not begin with '{'"},
        {"no shape", npyBytes("{'descr': '<f8', 'fortran_order': False}", six),
         "bad header dictionary: no 'shape' key"},
        {"unknown key", npyBytes("{'descr': '<f8', 'shape': (6,), 'extra': 1}", six),
         "bad header dictionary: unknown key 'extra'"},
        {"key twice", npyBytes("{'descr': '<f8', 'descr': '<f8'}", six),
         "bad header dictionary: 'descr' given twice"},
        {"order not a bool", npyBytes(f8("(6,)", "0"), six),
         "bad header dictionary: 'fortran_order' is not True or False"},
        {"shape not a tuple", npyBytes(f8("(6)"), six),
         "bad header dictionary: 'shape' is not a tuple (a one-element tuple needs a comma)"},
        {"negative dimension", npyBytes(f8("(-6,)"), six),
         "bad header dictionary: 'shape' is not a tuple of non-negative integers"},
        {"no comma between", npyBytes("{'descr': '<f8' 'fortran_order': False}", six),
         "bad header dictionary: expected ',' or '}' after the value of 'descr'"},
        {"text after it", npyBytes(f8("(6,)") + " x", six),
         "bad header dictionary: text after the closing '}'"},
        {"object dtype", npyBytes("{'descr': '|O', 'fortran_order': False, 'shape': (6,), }", six),
         "unsupported dtype '|O" + unsupported},
        {"string dtype", npyBytes("{'descr': '<U4', 'fortran_order': False, 'shape': (3,), }", six),
         "unsupported dtype '<U4" + unsupported},
        {"long double", npyBytes("{'descr': '<f16', 'fortran_order': False, 'shape': (3,), }", six),
         "unsupported dtype '<f16" + unsupported},
        {"structured",
         npyBytes("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (6,), }", six),
         "unsupported dtype: a structured dtype (a list of fields)"},
        {"three dimensions", npyBytes(f8("(1, 2, 3)"), six),
         "more than 2 dimensions: shape (1, 2, 3)"},
        {"dimension beyond 64 bits", npyBytes(f8("(18446744073709551616,)"), six),
         "sizes overflow: a dimension of the shape is too large"},
        {"product beyond 64 bits", npyBytes(f8("(4294967296, 4294967296)"), six),
         "sizes overflow: shape (4294967296, 4294967296)"},
        // An empty array still may not claim a dimension numpy could not load back.
        {"huge beside an empty dimension", npyBytes(f8("(0, 18446744073709551615)"), ""),
         "sizes overflow: shape (0, 18446744073709551615)"},
        {"beyond numpy beside an empty dimension", npyBytes(f8("(576460752303423488, 0)"), ""),
         "sizes overflow: shape (576460752303423488, 0)"},
        {"data too short", npyBytes(f8("(7,)"), six),
         "data too short: the shape (7,) of '<f8' needs 56 bytes of data, the file has 48"},
        {"data too long", npyBytes(f8("(2, 2)"), six),
         "data too long: the shape (2, 2) of '<f8' needs 32 bytes of data, the file has 48"},
        // Refused at once, nothing allocated for the 8 PB the header claims.
        {"a huge claim in a small file", npyBytes(f8("(1000000000000000,)"), six),
         "data too short: the shape (1000000000000000,) of '<f8' needs 8000000000000000 bytes "
         "of data, the file has 48"},
    };
    ScratchFolder folder;
    for (const MalformedFile& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(folder / "bad.npy", c.bytes);
        Matrix matrix;
        std::string reason;
        EXPECT_FALSE(readNpyFile(folder / "bad.npy", matrix, reason));
        EXPECT_EQ(reason, c.reason);
    }
}

// A pipe has no length to check first: the reader takes only what comes, so a huge claim is
// still refused without memory for it, and a long tail is noticed.
TEST(NpyReader, ReadsAPipeWithoutTrustingTheClaimedLength)
{
    const std::string six = doubleBytes({1, 2, 3, 4, 5, 6});
    Matrix matrix;
    std::string reason;
    const auto reader = [&](int descriptor) { return readNpyFrom(descriptor, matrix, reason); };

    ASSERT_TRUE(readThroughPipe(npyBytes(f8("(2, 3)", "True"), six), reader)) << reason;
    expectSameMatrix(matrixOf(2, 3, {1, 2, 3, 4, 5, 6}), matrix);
    ASSERT_TRUE(readThroughPipe(npyBytes(f8("(2, 3)", "False"), six, 2), reader)) << reason;
    expectSameMatrix(matrixOf(2, 3, {1, 4, 2, 5, 3, 6}), matrix);
    ASSERT_TRUE(readThroughPipe(npyBytes(f8("(0,)"), ""), reader)) << reason;
    expectSameMatrix(matrixOf(0, 1, {}), matrix);

    EXPECT_FALSE(readThroughPipe(npyBytes(f8("(1000000000000000,)"), six), reader));
    EXPECT_EQ(reason, "data too short: the shape (1000000000000000,) of '<f8' needs "
                      "8000000000000000 bytes of data, the file has 48");
    EXPECT_FALSE(readThroughPipe(npyBytes(f8("(5,)"), six), reader));
    EXPECT_EQ(reason, "data too long: the shape (5,) of '<f8' needs 40 bytes of data, the file "
                      "has more");
}

// numpy.load reads what the writer gives, in either byte order, and numpy.save of those values
// writes the very same bytes; reading it back gives every bit and the order, NaN payloads, signed
// zeros and subnormals included.
TEST(NpyWriter, WritesWhatNumpyLoadsAndItselfWould)
{
    std::mt19937_64 random(11);
    struct Shape {
        size_t rows, columns;
        bool isComplex, bigEndian = false;
    };
    const Shape shapes[] = {{3, 4, false},       {3, 4, true},         {7, 1, false},
                            {1, 12, true},       {1, 1, false},        {0, 0, false},
                            {0, 3, true},        {2, 10, false},       {150, 2, false},
                            {3, 4, false, true}, {3, 4, true, true},   {7, 1, false, true},
                            {1, 12, true, true}, {0, 3, true, true},   {150, 2, false, true}};
    ScratchFolder folder;
    for (const Shape& shape : shapes) {
        const bool bigEndian = shape.bigEndian;
        SCOPED_TRACE(testing::Message() << shape.rows << "x" << shape.columns
                                        << (shape.isComplex ? " complex" : "")
                                        << (bigEndian ? " big-endian" : ""));
        const size_t count = shape.rows * shape.columns;
        Matrix matrix =
            matrixOf(shape.rows, shape.columns, randomValues(random, count),
                     shape.isComplex ? randomValues(random, count) : std::vector<double>{});
        matrix.isComplex = shape.isComplex; // also when there are no values
        matrix.layout.bigEndian = bigEndian;
        const double specials[] = {-0.0, std::nan("7"), -INFINITY, 4.9e-324};
        for (size_t k = 0; k < count && k < 4; ++k)
            matrix.re[k] = specials[k];
        const std::string path = folder / "result.npy";
        ASSERT_TRUE(writeNpyMatrix(path, matrix));
        const CommandRun check =
            runCommand(python("check " + path + " " + std::to_string(shape.rows) + " " +
                              std::to_string(shape.columns) + " " + (shape.isComplex ? "1" : "0") +
                              (bigEndian ? " '>'" : "")),
                       folder);
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.out, "same bytes\n");
        Matrix again;
        std::string reason;
        ASSERT_TRUE(readNpyFile(path, again, reason)) << reason;
        expectSameMatrix(matrix, again);
        EXPECT_EQ(again.layout.bigEndian, bigEndian);
        for (size_t k = 0; k < count && k < 4; ++k)
            EXPECT_EQ(bitsOf(again.re[k]), bitsOf(matrix.re[k]));
    }
}

// ---- WAV --------------------------------------------------------------------------------------

// A RIFF/WAVE file: a fmt chunk of this format tag (1 integer PCM, 3 IEEE float) and sample
// width, and a data chunk holding these bytes.
std::string wavBytes(int formatTag, int channels, int rate, int bits, const std::string& samples)
{
    const auto little = [](uint32_t value, int size) {
        std::string bytes;
        for (int b = 0; b < size; ++b)
            bytes += char(value >> (8 * b));
        return bytes;
    };
    const int blockAlign = channels * bits / 8;
    const std::string fmt = little(uint32_t(formatTag), 2) + little(uint32_t(channels), 2) +
                            little(uint32_t(rate), 4) + little(uint32_t(rate * blockAlign), 4) +
                            little(uint32_t(blockAlign), 2) + little(uint32_t(bits), 2);
    const std::string body = "WAVEfmt " + little(uint32_t(fmt.size()), 4) + fmt + "data" +
                             little(uint32_t(samples.size()), 4) + samples;
    return "RIFF" + little(uint32_t(body.size()), 4) + body;
}

// Integers as sample bytes of the given width, little-endian.
std::string sampleBytes(const std::vector<int64_t>& samples, int bytes)
{
    std::string out;
    for (int64_t sample : samples)
        for (int b = 0; b < bytes; ++b)
            out += char(uint64_t(sample) >> (8 * b));
    return out;
}

// Integer PCM reads as k / 2^(bits-1) (8-bit samples are unsigned about 128); float samples
// read as they are. Two channels become two columns.
TEST(WavReader, ScalesIntegerSamplesAndKeepsFloatOnes)
{
    const std::vector<int64_t> eight = {0, 255, 128, 129, 1, 127};
    const std::vector<int64_t> sixteen = {-32768, 32767, 0, 1, -1, 12345};
    const std::vector<int64_t> twentyFour = {-8388608, 8388607, 1, -1, 0, 4660};
    const std::vector<int64_t> thirtyTwo = {INT32_MIN, INT32_MAX, 1, -1, 0, 305419896};
    const std::vector<double> floats = {0.1f, -1.5f, 1e-40f, -0.0f, 3e38f, 2.0f};
    const std::vector<double> doubles = {0.1, -1.5, 4.9e-324, -0.0, 1e300, -2.0};
    std::string floatSamples, doubleSamples = doubleBytes(doubles);
    for (double value : floats) {
        const float narrow = float(value);
        appendLittleEndian(floatSamples, narrow);
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<double> interleaved; // frame by frame, as in the file
    };
    const auto scaled = [](const std::vector<int64_t>& samples, double offset, double scale) {
        std::vector<double> values;
        for (int64_t sample : samples)
            values.push_back((double(sample) - offset) / scale);
        return values;
    };
    const Case cases[] = {
        {"8-bit", wavBytes(1, 2, 8000, 8, sampleBytes(eight, 1)), scaled(eight, 128, 128)},
        {"16-bit", wavBytes(1, 2, 8000, 16, sampleBytes(sixteen, 2)), scaled(sixteen, 0, 32768)},
        {"24-bit", wavBytes(1, 2, 8000, 24, sampleBytes(twentyFour, 3)),
         scaled(twentyFour, 0, 8388608)},
        {"32-bit", wavBytes(1, 2, 8000, 32, sampleBytes(thirtyTwo, 4)),
         scaled(thirtyTwo, 0, 2147483648.0)},
        {"float", wavBytes(3, 2, 8000, 32, floatSamples), floats},
        {"double", wavBytes(3, 2, 8000, 64, doubleSamples), doubles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix expected = matrixOf(3, 2, {});
        for (size_t j = 0; j < 2; ++j)
            for (size_t i = 0; i < 3; ++i)
                expected.re.push_back(c.interleaved[i * 2 + j]);
        for (const bool throughPipe : {false, true}) {
            SCOPED_TRACE(throughPipe ? "pipe" : "file");
            ScratchFolder folder;
            Matrix matrix;
            int rate = 0;
            std::string reason;
            bool done;
            if (throughPipe) {
                done = readThroughPipe(c.bytes, [&](int descriptor) {
                    return readWavFrom(descriptor, matrix, rate, reason);
                });
            } else {
                writeFile(folder / "in.wav", c.bytes);
                done = readWavFile(folder / "in.wav", matrix, rate, reason);
            }
            ASSERT_TRUE(done) << reason;
            EXPECT_EQ(rate, 8000);
            expectSameMatrix(expected, matrix);
        }
    }
}

TEST(WavReader, RefusesWhatIsNotAWavFile)
{
    const std::string unreadable = "not a WAV file libsndfile can read: ";
    const std::string samples = sampleBytes({1, 2, 3, 4}, 2);
    const std::string floats = wavBytes(3, 1, 8000, 32, std::string(400, '\0'));
    const std::string shorts = wavBytes(1, 1, 8000, 16, samples);
    std::string noFormat = wavBytes(1, 1, 8000, 16, samples);
    noFormat.replace(12, 4, "junk"); // the fmt chunk renamed
    // An AIFF file: FORM, COMM (1 channel, 2 frames, 16 bits, 8000 Hz) and SSND chunks.
    const std::string aiff = std::string("FORM\0\0\0\x2e", 8) + "AIFFCOMM" +
                             std::string("\0\0\0\x12\0\x01\0\0\0\x02\0\x10", 12) +
                             std::string("\x40\x0b\xfa\0\0\0\0\0\0\0", 10) + "SSND" +
                             std::string("\0\0\0\x0c\0\0\0\0\0\0\0\0\0\x01\0\x02", 16);
    const MalformedFile cases[] = {
        {"empty", "", unreadable},
        {"text", "1 2\n3 4\n", unreadable},
        {"RIFF cut short", wavBytes(1, 1, 8000, 16, samples).substr(0, 20), unreadable},
        {"no fmt chunk", noFormat, unreadable},
        {"no channels", wavBytes(1, 0, 8000, 16, samples), unreadable},
        {"AIFF named .wav", aiff, "not a WAV file: libsndfile reads it as another sound format"},
        // libsndfile reads what there is of a cut file; kelhost refuses it, as a cut .npy file.
        {"37 bytes cut off", floats.substr(0, floats.size() - 37),
         "truncated: the data chunk claims 400 bytes, the file holds 363 of them"},
        {"cut within a frame", shorts.substr(0, shorts.size() - 1),
         "truncated: the data chunk claims 8 bytes, the file holds 7 of them"},
        {"a partial frame claimed", wavBytes(1, 2, 8000, 16, std::string(7, '\0')),
         "truncated: the data chunk's 7 bytes end within a frame of 4 bytes"},
    };
    ScratchFolder folder;
    for (const MalformedFile& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(folder / "bad.wav", c.bytes);
        Matrix matrix;
        int rate = 0;
        std::string reason, piped;
        EXPECT_FALSE(readWavFile(folder / "bad.wav", matrix, rate, reason));
        if (c.reason == unreadable) {
            EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
            EXPECT_GT(reason.size(), unreadable.size()) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_FALSE(readThroughPipe(c.bytes, [&](int descriptor) {
            return readWavFrom(descriptor, matrix, rate, piped);
        }));
        EXPECT_EQ(piped, reason);
    }
}

// A stream written without seeking back (data size 0xffffffff) reads to its end.
TEST(WavReader, ReadsAStreamWithoutALength)
{
    std::string streamed = wavBytes(1, 2, 8000, 16, sampleBytes({1, 2, 3, 4}, 2));
    streamed.replace(streamed.size() - 12, 4, std::string(4, '\xff'));
    ScratchFolder folder;
    writeFile(folder / "streamed.wav", streamed);
    Matrix matrix;
    int rate = 0;
    std::string reason;
    ASSERT_TRUE(readWavFile(folder / "streamed.wav", matrix, rate, reason)) << reason;
    expectSameMatrix(matrixOf(2, 2, {1 / 32768.0, 3 / 32768.0, 2 / 32768.0, 4 / 32768.0}), matrix);
    streamed.pop_back();
    writeFile(folder / "streamed.wav", streamed);
    EXPECT_FALSE(readWavFile(folder / "streamed.wav", matrix, rate, reason));
    EXPECT_EQ(reason, "truncated: the data chunk's 7 bytes end within a frame of 4 bytes");
}

TEST(WavWriter, RefusesWhatWavCannotHold)
{
    struct Case {
        bool isComplex;
        size_t rows, columns;
        const char* reason;
    };
    const Case cases[] = {
        {true, 4, 1, "a complex result cannot be written as WAV"},
        {false, 4, 0, "a WAV file needs at least one channel; the result has no columns"},
        {false, 4, 1025, "a WAV file holds at most 1024 channels; the result has 1025 columns"},
        {false, size_t(1) << 29, 1,
         "the result is too large for a WAV file, which holds at most 4 GiB of samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string reason;
        EXPECT_FALSE(wavWritable(c.isComplex, c.rows, c.columns, reason));
        EXPECT_EQ(reason, c.reason);
    }
    std::string reason;
    EXPECT_TRUE(wavWritable(false, 0, 1024, reason));
    EXPECT_TRUE(wavWritable(false, (size_t(1) << 29) - 1024, 1, reason));
}

// The writer's file holds 64-bit IEEE float samples: it reads back to every bit here, and
// scipy's own reader sees the same rate and values.
TEST(WavWriter, WritesDoublesThatReadBackBitForBit)
{
    std::mt19937_64 random(5);
    ScratchFolder folder;
    const size_t rows = 25000, columns = 3; // more than one block of frames
    Matrix matrix = matrixOf(rows, columns, randomValues(random, rows * columns));
    matrix.re[0] = -0.0;
    matrix.re[1] = 4.9e-324;
    matrix.re[2] = INFINITY;
    matrix.re[3] = 1e300;
    const std::string path = folder / "result.wav";
    std::string reason;
    ASSERT_TRUE(writeToFile(path, [&](const ByteSink& sink) {
        return writeWavAt(matrix.re.data(), rows, columns, 44100, sink, reason);
    })) << reason;
    Matrix again;
    int rate = 0;
    ASSERT_TRUE(readWavFile(path, again, rate, reason)) << reason;
    EXPECT_EQ(rate, 44100);
    expectSameMatrix(matrix, again);

    const CommandRun scipy = runCommand(python("wav " + path), folder);
    ASSERT_EQ(scipy.status, 0) << scipy.err;
    const size_t endOfRate = scipy.out.find('\n');
    EXPECT_EQ(scipy.out.substr(0, endOfRate), "44100");
    expectSameMatrix(matrix, matrixFromHexText(scipy.out.substr(endOfRate + 1)));
}

// A sink that refuses (a full disk, a closed pipe) stops either writer at once; the WAV writer
// then leaves the reason to the sink.
TEST(Writers, StopWhenTheSinkRefuses)
{
    const std::vector<double> values(100000, 0.5); // more than one piece either way
    for (const size_t refuseAt : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(refuseAt);
        size_t pieces = 0;
        const ByteSink sink = [&](std::string_view) { return pieces++ < refuseAt; };
        std::string ignored;
        EXPECT_FALSE(writeNpy(values.data(), nullptr, 50000, 2, FileLayout(), sink, ignored));
        EXPECT_EQ(pieces, refuseAt + 1);
        pieces = 0;
        std::string reason = "unset";
        EXPECT_FALSE(writeWavAt(values.data(), 50000, 2, 8000, sink, reason));
        EXPECT_EQ(pieces, refuseAt + 1);
        EXPECT_EQ(reason, "");
    }
}

// ---- text and CSV as other programs write them -------------------------------------------------

// Every file np.savetxt and Python's csv module write of one matrix reads back to its exact
// bits, the first row never taken for a header, a line of names always.
TEST(TextFiles, ReadWhatNumpyAndSpreadsheetDialectsWrite)
{
    ScratchFolder folder;
    const CommandRun made = runCommand(python("text " + folder.path), folder);
    ASSERT_EQ(made.status, 0) << made.err;
    const Matrix expected = matrixFromHexText(readFile(folder / "expected.txt"));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        if (entry.path().extension() != ".csv")
            continue;
        const std::string name = entry.path().stem();
        SCOPED_TRACE(name);
        ++files;
        Matrix matrix;
        ReadFailure failure;
        ASSERT_TRUE(readMatrixFile(entry.path(), &formatOfPath(entry.path().string()), matrix,
                                   failure))
            << failure.line << ":" << failure.column << ": " << failure.message;
        expectSameMatrix(expected, matrix);
        const bool named = name.size() > 6 && name.compare(name.size() - 6, 6, "_names") == 0;
        EXPECT_EQ(matrix.layout.header.empty(), !named) << matrix.layout.header;
    }
    EXPECT_EQ(files, 16u);
}

// The bytes of a RIFF file's data chunk, found by walking its chunks.
std::string dataChunk(const std::string& file)
{
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = 0;
        for (int b = 3; b >= 0; --b)
            size = size << 8 | uint8_t(file[at + 4 + size_t(b)]);
        if (file.compare(at, 4, "data") == 0)
            return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return "";
}

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes)
        hex += std::string{digits[uint8_t(byte) >> 4], digits[uint8_t(byte) & 15]};
    return hex;
}

bool writeWavAs(const std::vector<double>& values, size_t rows, size_t columns, int rate,
                SampleFormat format, std::string& bytes, std::string& reason)
{
    FileLayout layout;
    layout.sampleRate = rate;
    layout.sampleFormat = format;
    bytes.clear();
    return writeWav(values.data(), nullptr, rows, columns, layout,
                    [&](std::string_view piece) {
                        bytes.append(piece);
                        return true;
                    },
                    reason);
}

// Column-major values from frames written one after the other, as a WAV file holds them.
std::vector<double> fromInterleaved(const std::vector<double>& interleaved, size_t columns)
{
    const size_t rows = interleaved.size() / columns;
    std::vector<double> values(interleaved.size());
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < columns; ++j)
            values[j * rows + i] = interleaved[i * columns + j];
    return values;
}

// Each sample format holds the samples its reader gave: integer PCM k/2^(bits-1) is written
// back as k, float as the nearest float, double as it is. The reader reads the file back to the
// same values and format, and Python's wave module reads the same PCM frames.
TEST(WavWriter, EachSampleFormatWritesBackWhatItsReaderGives)
{
    const auto scaled = [](const std::vector<int64_t>& samples, double scale) {
        std::vector<double> values;
        for (int64_t sample : samples)
            values.push_back(double(sample) / scale);
        return values;
    };
    const std::vector<int64_t> sixteen = {-32768, 32767, 0, 1, -1, 12345};
    const std::vector<int64_t> twentyFour = {-8388608, 8388607, 1, -1, 0, 4660};
    const std::vector<int64_t> thirtyTwo = {INT32_MIN, INT32_MAX, 1, -1, 0, 305419896};
    const std::vector<double> floats = {0.1, -1.5, 1e-40, -0.0, 3e38, 2.0};
    const std::vector<double> doubles = {0.1, -1.5, 4.9e-324, -0.0, 1e300, -2.0};
    std::string floatBytes;
    std::vector<double> narrowed;
    for (const double value : floats) {
        const float narrow = float(value);
        appendLittleEndian(floatBytes, narrow);
        narrowed.push_back(narrow);
    }
    struct Case {
        const char* what;
        SampleFormat format;
        int width; // bytes of a sample, for the wave module; 0 when it reads no float
        std::vector<double> interleaved, readBack;
        std::string samples;
    };
    const Case cases[] = {
        {"pcm16", SampleFormat::pcm16, 2, scaled(sixteen, 32768), scaled(sixteen, 32768),
         sampleBytes(sixteen, 2)},
        {"pcm24", SampleFormat::pcm24, 3, scaled(twentyFour, 8388608),
         scaled(twentyFour, 8388608), sampleBytes(twentyFour, 3)},
        {"pcm32", SampleFormat::pcm32, 4, scaled(thirtyTwo, 2147483648.0),
         scaled(thirtyTwo, 2147483648.0), sampleBytes(thirtyTwo, 4)},
        {"float", SampleFormat::float32, 0, floats, narrowed, floatBytes},
        {"double", SampleFormat::float64, 0, doubles, doubles, doubleBytes(doubles)},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes, reason;
        ASSERT_TRUE(writeWavAs(fromInterleaved(c.interleaved, 2), 3, 2, 8000, c.format, bytes,
                               reason))
            << reason;
        EXPECT_EQ(reason, "");
        EXPECT_EQ(hexOf(dataChunk(bytes)), hexOf(c.samples));
        const std::string path = folder / "out.wav";
        writeFile(path, bytes);
        Matrix again;
        int rate = 0;
        ASSERT_TRUE(readWavFile(path, again, rate, reason)) << reason;
        EXPECT_EQ(rate, 8000);
        EXPECT_EQ(again.layout.sampleFormat, c.format);
        expectSameMatrix(matrixOf(3, 2, fromInterleaved(c.readBack, 2)), again);
        if (c.width > 0) {
            const CommandRun wave = runCommand(python("wave " + path), folder);
            ASSERT_EQ(wave.status, 0) << wave.err;
            EXPECT_EQ(wave.out, "2 " + std::to_string(c.width) + " 8000\n" + hexOf(c.samples) +
                                    "\n");
        }
    }
}

// An integer sample is rounded to the nearest (half way to even) and clipped to full scale,
// each clipped sample counted in a warning; NaN has no integer form, and a float sample past
// float's range is Inf, counted too. A result needs a sample rate that the header can hold.
TEST(WavWriter, IntegerSamplesAreRoundedAndClippedWithAWarning)
{
    const double step = 1.0 / 32768;
    struct Case {
        const char* what;
        SampleFormat format;
        std::vector<double> values;
        bool written;
        std::string samples, reason;
    };
    const Case cases[] = {
        {"pcm16", SampleFormat::pcm16,
         {1.0, -1 - step, 2, -INFINITY, INFINITY, 0.5 * step, 1.5 * step, -0.5 * step,
          32767.5 * step, -32768.5 * step},
         true, sampleBytes({32767, -32768, 32767, -32768, 32767, 0, 2, 0, 32767, -32768}, 2),
         "warning: 6 of 10 samples were beyond the full scale of 16-bit PCM and were clipped"},
        {"pcm32", SampleFormat::pcm32, {1.0, -1.0, 0.5 / 2147483648.0}, true,
         sampleBytes({INT32_MAX, INT32_MIN, 0}, 4),
         "warning: 1 of 3 samples were beyond the full scale of 32-bit PCM and were clipped"},
        {"NaN", SampleFormat::pcm24, {0.5, NAN, 0.25}, false, "",
         "the result has NaN at row 2, column 1, which 24-bit PCM cannot hold (float and double "
         "samples can)"},
        {"float overflow", SampleFormat::float32, {1e300, -1e300, 1.0}, true, "",
         "warning: 2 of 3 samples were beyond the range of 32-bit float and were written as Inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes, reason;
        EXPECT_EQ(writeWavAs(c.values, c.values.size(), 1, 8000, c.format, bytes, reason),
                  c.written);
        EXPECT_EQ(reason, c.reason);
        if (!c.samples.empty()) {
            EXPECT_EQ(hexOf(dataChunk(bytes)), hexOf(c.samples));
        }
    }
    std::string bytes, reason;
    EXPECT_FALSE(writeWavAs({0.5}, 1, 1, 0, SampleFormat::pcm16, bytes, reason));
    EXPECT_EQ(reason, "a WAV result needs a sample rate, and the data did not come with one");
    const std::vector<double> wide(1000, 0.0);
    EXPECT_FALSE(writeWavAs(wide, 1, 1000, INT_MAX, SampleFormat::float64, bytes, reason));
    EXPECT_EQ(reason, "a WAV file cannot hold 1000 channels of 64-bit float at 2147483647 Hz: its "
                      "header counts at most 4 GiB a second");
}

// ---- kelhost end to end -----------------------------------------------------------------------

// The module's own result for these arguments, called in this process.
Matrix moduleResult(const Matrix& sections, const Matrix& data)
{
    LoadedModule module(TARQUEN_MODULE_PATH);
    const Array sectionsArray =
        makeArray(5, sections.columns, sections.re, sections.isComplex ? &sections.im : nullptr);
    const Array dataArray =
        makeArray(data.rows, data.columns, data.re, data.isComplex ? &data.im : nullptr);
    const CallResult call = module.call({sectionsArray.get(), dataArray.get()});
    EXPECT_TRUE(call.result) << call.message;
    Matrix result = matrixOf(data.rows, data.columns, realPlane(call.result.get()));
    if (krIsComplex(call.result.get())) {
        result.isComplex = true;
        result.im = imaginaryPlane(call.result.get());
    }
    return result;
}

std::string kelhost(const std::vector<std::string>& words)
{
    std::string command = shellWord(KELHOST_PATH) + " " + shellWord(TARQUEN_MODULE_PATH);
    for (const std::string& word : words)
        command += " " + word;
    return command;
}

// kelhost reads .npy (and WAV) arguments and writes a .npy (or WAV) result holding exactly the
// bits the module gives for the same doubles.
TEST(KelhostFormats, ResultFilesHoldTheModulesOwnBits)
{
    std::mt19937_64 random(17);
    ScratchFolder folder;
    const size_t rows = 300, columns = 2, count = 3;
    for (const bool sectionsComplex : {false, true}) {
        for (const bool dataComplex : {false, true}) {
            SCOPED_TRACE(testing::Message() << "complex sections " << sectionsComplex
                                            << ", complex data " << dataComplex);
            const CascadeMatrices cascade = randomCascadeMatrices(random, count, rows, columns,
                                                                  sectionsComplex, dataComplex);
            const Matrix &sections = cascade.sections, &data = cascade.data;
            ASSERT_TRUE(writeNpyMatrix(folder / "sections.npy", sections));
            ASSERT_TRUE(writeNpyMatrix(folder / "data.npy", data));
            const Matrix expected = moduleResult(sections, data);

            const CommandRun npy = runCommand(
                kelhost({folder / "sections.npy", folder / "data.npy", "-o", folder / "out.npy"}),
                folder);
            ASSERT_EQ(npy.status, 0) << npy.err;
            EXPECT_EQ(npy.err + npy.out, "");
            Matrix written;
            std::string reason;
            ASSERT_TRUE(readNpyFile(folder / "out.npy", written, reason)) << reason;
            expectSameMatrix(expected, written);

            if (expected.isComplex)
                continue;
            // The data as WAV: the result keeps its sample rate; .npy data needs --rate.
            ASSERT_TRUE(writeToFile(folder / "data.wav", [&](const ByteSink& sink) {
                return writeWavAt(data.re.data(), rows, columns, 22050, sink, reason);
            }));
            for (const char* dataFile : {"data.wav", "data.npy"}) {
                SCOPED_TRACE(dataFile);
                const bool fromWav = dataFile == std::string("data.wav");
                const CommandRun wav = runCommand(
                    kelhost({folder / "sections.npy", folder / dataFile, "-o", folder / "OUT.WAV",
                             fromWav ? "" : "--rate 48000"}),
                    folder);
                ASSERT_EQ(wav.status, 0) << wav.err;
                int rate = 0;
                ASSERT_TRUE(readWavFile(folder / "OUT.WAV", written, rate, reason)) << reason;
                EXPECT_EQ(rate, fromWav ? 22050 : 48000);
                expectSameMatrix(expected, written);
            }
        }
    }
}

// scipy's sos given with --sos gives scipy.signal.sosfilt's bits by default (the transposed
// form), for real and complex sections and data, as the module's columns do with --form
// transposed; with --form direct it gives the module's bits on the columns numpy makes of it.
TEST(KelhostFormats, SosFromScipyGivesScipysBits)
{
    ScratchFolder folder;
    const CommandRun made = runCommand(python("sosfilt " + folder.path), folder);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string reason;
    for (const std::string sections : {"real", "complex"}) {
        for (const std::string data : {"data", "complexData"}) {
            SCOPED_TRACE(sections + " sections, " + data);
            Matrix expected, written;
            ASSERT_TRUE(readNpyFile(folder / (sections + "_" + data + ".npy"), expected, reason))
                << reason;
            const std::string dataPath = folder / (data + ".npy"), out = folder / "out.npy";
            for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                     {"--sos", folder / (sections + ".npy")},
                     {folder / (sections + "Columns.npy"), "--form", "transposed"}}) {
                SCOPED_TRACE(words[0]);
                std::vector<std::string> all = words;
                all.insert(all.end(), {dataPath, "-o", out});
                const CommandRun run = runCommand(kelhost(all), folder);
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                ASSERT_TRUE(readNpyFile(out, written, reason)) << reason;
                expectSameMatrix(expected, written);
            }
        }
    }
    // The high-pass over data with an offset is where the module's direct form differs.
    Matrix expected, direct;
    ASSERT_TRUE(readNpyFile(folder / "real_data.npy", expected, reason)) << reason;
    const CommandRun run = runCommand(kelhost({"--sos", folder / "real.txt", "--form=direct",
                                               folder / "data.npy", "-o", folder / "out.npy"}),
                                      folder);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(readNpyFile(folder / "out.npy", direct, reason)) << reason;
    EXPECT_FALSE(sameBits(expected.re, direct.re.data()));
}

// The largest distance of a result's values from the reference's, in units in the last place of
// the reference's largest magnitude.
double ulpsOfTheLargest(const Matrix& reference, const Matrix& result)
{
    EXPECT_EQ(result.re.size(), reference.re.size());
    EXPECT_EQ(result.im.size(), reference.im.size());
    const auto at = [](const Matrix& m, size_t k) {
        return std::complex<double>(m.re[k], m.im.empty() ? 0.0 : m.im[k]);
    };
    double largest = 0, farthest = 0;
    for (size_t k = 0; k < reference.re.size() && k < result.re.size(); ++k) {
        largest = std::max(largest, std::abs(at(reference, k)));
        farthest = std::max(farthest, std::abs(at(result, k) - at(reference, k)));
    }
    return farthest / (std::nextafter(largest, INFINITY) - largest);
}

// --form exact is within a unit in the last place of the largest output of the transposed
// recurrence computed in 60 digits on the same doubles, for real and complex sections and
// data, where the transposed form, on the high-pass over data with an offset, is thousands off.
TEST(KelhostFormats, ExactFormIsWithinAUnitOfTheLargestOutput)
{
    ScratchFolder folder;
    const CommandRun made = runCommand(python("exact " + folder.path), folder);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string reason;
    for (const auto& [sections, data] : {std::pair<std::string, std::string>{"real", "data"},
                                         {"complex", "complexData"}}) {
        SCOPED_TRACE(sections);
        Matrix reference;
        ASSERT_TRUE(readNpyFile(folder / (sections + "_" + data + ".npy"), reference, reason))
            << reason;
        for (const char* form : {"exact", "transposed"}) {
            SCOPED_TRACE(form);
            const std::string out = folder / "out.npy";
            const CommandRun run =
                runCommand(kelhost({"--sos", folder / (sections + ".npy"), "--form", form,
                                    folder / (data + ".npy"), "-o", out}),
                           folder);
            ASSERT_EQ(run.status, 0) << run.err;
            Matrix written;
            ASSERT_TRUE(readNpyFile(out, written, reason)) << reason;
            ASSERT_EQ(written.isComplex, reference.isComplex);
            if (form == std::string("exact")) {
                EXPECT_LE(ulpsOfTheLargest(reference, written), 1.0);
            } else if (sections == "real") {
                EXPECT_GT(ulpsOfTheLargest(reference, written), 100.0);
            }
        }
    }
}

// scipy's sos as np.savetxt writes it, given with --sos --form direct, filters as the module
// does with the columns numpy makes of it, bit for bit.
TEST(KelhostFormats, SosInTheDirectFormIsTheModulesSections)
{
    std::mt19937_64 random(23);
    ScratchFolder folder;
    const CommandRun made = runCommand(python("text " + folder.path), folder);
    ASSERT_EQ(made.status, 0) << made.err;
    const Matrix sections = matrixFromHexText(readFile(folder / "sosColumns.txt"));
    ASSERT_EQ(sections.rows, 5u);
    const Matrix data = matrixOf(200, 2, randomValues(random, 400));
    ASSERT_TRUE(writeNpyMatrix(folder / "data.npy", data));
    const CommandRun run = runCommand(
        kelhost({"--sos", folder / "sos.txt", "--form", "direct", folder / "data.npy", "-o",
                 folder / "out.npy"}),
        folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Matrix written;
    std::string reason;
    ASSERT_TRUE(readNpyFile(folder / "out.npy", written, reason)) << reason;
    expectSameMatrix(moduleResult(sections, data), written);
}

TEST(KelhostFormats, FailuresNameTheFileAndLeaveTheTargetAlone)
{
    ScratchFolder folder;
    const std::string sections = folder / "sections.npy", data = folder / "data.npy";
    ASSERT_TRUE(writeNpyMatrix(sections, matrixOf(5, 1, {0.5, 0, 1, 0, 0})));
    ASSERT_TRUE(writeNpyMatrix(data, matrixOf(2, 1, {1, 2}, {3, 4})));
    writeFile(folder / "short.npy", npyBytes(f8("(3,)"), doubleBytes({1, 2})));
    writeFile(folder / "old.wav", "old");
    fs::create_directory(folder / "folder.npy");
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {{sections, data, "-o", folder / "old.wav", "--rate=8000"},
         "kelhost: " + folder / "old.wav" + ": a complex result cannot be written as WAV\n"},
        {{sections, folder / "short.npy", "-o", folder / "old.wav"},
         "kelhost: " + folder / "short.npy" +
             ": data too short: the shape (3,) of '<f8' needs 24 bytes of data, the file has "
             "16\n"},
        {{sections, folder / "missing.wav"},
         "kelhost: " + folder / "missing.wav" + ": cannot open: No such file or directory\n"},
        {{sections, folder / "folder.npy", "-o", folder / "old.wav"},
         "kelhost: " + folder / "folder.npy" + ": cannot read: is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const CommandRun run = runCommand(kelhost(c.words), folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(folder / "old.wav"), "old");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path))
        left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"data.npy", "folder.npy", "old.wav", "sections.npy",
                                              "short.npy"}));
}
// A WAV result is written in the data file's own sample format, or as --wav-format says, at the
// data's rate or --rate: 16-bit PCM that Python's wave module wrote comes back through an
// identity filter byte for byte. Data that is not WAV needs --rate and is written as doubles, as
// is data in a sample format no result is written in (8-bit).
// Bad options and a missing rate are usage errors that leave the target as it was.
TEST(KelhostFormats, WavResultsTakeTheDataFilesFormatOrTheOptions)
{
    ScratchFolder folder;
    const std::string identity = folder / "identity.txt", text = folder / "data.txt";
    writeFile(identity, "0\n0\n1\n0\n0\n");
    writeFile(text, "0.5 -0.25\n2 0.125\n");
    const std::string frames = sampleBytes({1, -2, 3, -32768, 32767, 0}, 2);
    ASSERT_EQ(runCommand(python("makewave " + folder / "in16.wav" + " 2 2 11025 " +
                                hexOf(frames)),
                         folder)
                  .status,
              0);
    std::string bytes, reason;
    ASSERT_TRUE(writeWavAs(fromInterleaved({0.5, -0.25, 1.0 / 8388608, 0.75}, 2), 2, 2, 96000,
                           SampleFormat::pcm24, bytes, reason));
    writeFile(folder / "in24.wav", bytes);
    writeFile(folder / "in8.wav", wavBytes(1, 1, 8000, 8, sampleBytes({0, 255, 128}, 1)));
    const std::string out = folder / "out.wav";
    const auto outRun = [&](const std::string& data, const std::string& options) {
        return runCommand(kelhost({identity, data, "-o", out, options}), folder);
    };
    for (const char* same : {"in16.wav", "in24.wav"}) {
        SCOPED_TRACE(same);
        const CommandRun run = outRun(folder / same, "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(out), readFile(folder / same));
    }

    struct Case {
        std::string data, options;
        SampleFormat format;
        int rate;
        std::string err;
    };
    const Case cases[] = {
        {text, "--rate 8000", SampleFormat::float64, 8000, ""},
        {text, "--rate=44100 --wav-format=float", SampleFormat::float32, 44100, ""},
        {folder / "in16.wav", "--rate 22050", SampleFormat::pcm16, 22050, ""},
        {folder / "in16.wav", "--wav-format pcm32", SampleFormat::pcm32, 11025, ""},
        {folder / "in8.wav", "", SampleFormat::float64, 8000, ""},
        {text, "--rate 8000 --wav-format pcm16", SampleFormat::pcm16, 8000,
         "kelhost: " + out +
             ": warning: 1 of 4 samples were beyond the full scale of 16-bit PCM and were "
             "clipped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const CommandRun run = outRun(c.data, c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.err);
        Matrix written;
        int rate = 0;
        ASSERT_TRUE(readWavFile(out, written, rate, reason)) << reason;
        EXPECT_EQ(written.layout.sampleFormat, c.format);
        EXPECT_EQ(rate, c.rate);
    }

    writeFile(out, "old");
    const std::string tryHelp = "\nTry 'kelhost --help'.\n";
    const std::string rateError =
        "kelhost: --rate needs a whole number of hertz from 1 to 2147483647, found ";
    const std::pair<std::string, std::string> failures[] = {
        {"", "kelhost: a WAV result needs a sample rate: the data is not a WAV file, so give "
             "--rate HZ" + tryHelp},
        {"--rate=0", rateError + "'0'" + tryHelp},
        {"--rate=-8000", rateError + "'-8000'" + tryHelp},
        {"--rate=44100.0", rateError + "'44100.0'" + tryHelp},
        {"--rate=2147483648", rateError + "'2147483648'" + tryHelp},
        {"--rate=", rateError + "''" + tryHelp},
        {"--rate 8000 --wav-format=mp3",
         "kelhost: unknown WAV sample format 'mp3'; the formats are pcm16, pcm24, pcm32, float "
         "and double" + tryHelp},
        {"--rate 8000 --output-format=npy",
         "kelhost: --rate and --wav-format are for a WAV result; this one is written as npy" +
             tryHelp},
    };
    for (const auto& [options, err] : failures) {
        SCOPED_TRACE(options);
        const CommandRun run = outRun(text, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(readFile(out), "old");
    }
}

// A run whose standard error is a pipe nobody reads ends by SIGPIPE at its first message, as a
// filter does, and removes the temporary file it had made beside the target.
TEST(KelhostFormats, ClosedPipeOnStandardErrorRemovesTheTemporaryFile)
{
    ScratchFolder folder;
    writeFile(folder / "identity.txt", "0\n0\n1\n0\n0\n");
    writeFile(folder / "data.txt", "2\n");
    writeFile(folder / "out.wav", "old");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ::close(ends[0]);
    const std::string command =
        kelhost({folder / "identity.txt", folder / "data.txt", "-o", folder / "out.wav",
                 "--rate 8000 --wav-format pcm16"}) +
        " 2>&" + std::to_string(ends[1]);
    const int status = std::system(command.c_str());
    ::close(ends[1]);
    // The shell either runs kelhost in its place or reports the signal as 128 + its number.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE) << status;
    EXPECT_EQ(readFile(folder / "out.wav"), "old");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path))
        left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"data.txt", "identity.txt", "out.wav"}));
}

// Files whose values need more memory than the process may have (sparse, so they take no disk)
// fail with a reason and status 2, not an abort.
TEST(KelhostFormats, MemoryRunningOutIsAnInputError)
{
#ifdef TARQUEN_ADDRESS_SANITIZED
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    ScratchFolder folder;
    const std::string sections = folder / "sections.npy";
    ASSERT_TRUE(writeNpyMatrix(sections, matrixOf(5, 1, {0.5, 0, 1, 0, 0})));
    const size_t count = 100000000; // 800 MB of doubles
    const std::string npyHeader = npyBytes(f8("(" + std::to_string(count) + ",)"), "");
    const std::string wavHeader = wavBytes(1, 1, 8000, 16, "");
    struct Case {
        const char* name;
        std::string header;
        size_t dataBytes;
    };
    const Case cases[] = {{"big.npy", npyHeader, count * 8}, {"big.wav", wavHeader, count * 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header = c.header;
        if (c.header == wavHeader) { // the sizes of the RIFF and data chunks
            for (const auto& [at, size] : {std::pair{size_t(4), header.size() - 8 + c.dataBytes},
                                           std::pair{header.size() - 4, c.dataBytes}})
                for (int b = 0; b < 4; ++b)
                    header[at + b] = char(size >> (8 * b));
        }
        writeFile(folder / c.name, header);
        fs::resize_file(folder / c.name, header.size() + c.dataBytes);
        const CommandRun run =
            runCommand("ulimit -v 400000; " + kelhost({sections, folder / c.name}), folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "kelhost: " + folder / c.name + ": out of memory while reading\n");
        EXPECT_EQ(run.out, "");
    }
}
// Standard input with no format named is read as its first bytes say: .npy and WAV, from a
// file or a pipe, give what the same file named by its extension gives.
TEST(KelhostFormats, StandardInputIsReadAsItsFirstBytesSay)
{
    std::mt19937_64 random(29);
    ScratchFolder folder;
    writeFile(folder / "sections.txt", "0.5\n0\n1\n0\n0\n");
    const Matrix data = matrixOf(40, 2, randomValues(random, 80));
    ASSERT_TRUE(writeNpyMatrix(folder / "data.npy", data));
    std::string reason;
    ASSERT_TRUE(writeToFile(folder / "data.wav", [&](const ByteSink& sink) {
        return writeWavAt(data.re.data(), data.rows, data.columns, 8000, sink, reason);
    }));
    writeFile(folder / "data.txt", "1 2\n3 4\n");
    for (const char* name : {"data.npy", "data.wav", "data.txt"}) {
        const CommandRun named = runCommand(kelhost({folder / "sections.txt", folder / name}),
                                            folder);
        ASSERT_EQ(named.status, 0) << named.err;
        for (const std::string& way : {"< " + folder / name, "cat " + folder / name + " |"}) {
            SCOPED_TRACE(way);
            const std::string command = kelhost({folder / "sections.txt", "-"});
            const CommandRun run = runCommand(
                way[0] == '<' ? command + " " + way : way + " " + command, folder);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, named.out);
        }
    }
}

// Results as numpy reads them: complex text and CSV through numpy.loadtxt(dtype=complex) give
// the bits of the .npy result, and a .npy result has the data's dimensions.
TEST(KelhostFormats, NumpyReadsResultsAsTheDataWas)
{
    std::mt19937_64 random(31);
    ScratchFolder folder;
    const CascadeMatrices cascade = randomCascadeMatrices(random, 2, 30, 2, true, false);
    ASSERT_TRUE(writeNpyMatrix(folder / "sections.npy", cascade.sections));
    ASSERT_TRUE(writeNpyMatrix(folder / "data.npy", cascade.data));
    writeFile(folder / "semi.csv", "1;-0\n2.5;1e300\n");
    writeFile(folder / "tab.csv", "1\t2\n-3\t0.1\n");
    struct Loaded {
        const char *data, *result, *delimiter;
    };
    const Loaded loaded[] = {{"data.npy", "out.txt", "blank"},
                             {"data.npy", "out.csv", ","},
                             {"semi.csv", "out.csv", ";"},
                             {"tab.csv", "out.csv", "tab"}};
    for (const Loaded& c : loaded) {
        SCOPED_TRACE(std::string(c.data) + " to " + c.result);
        for (const char* result : {"out.npy", c.result}) {
            const CommandRun run = runCommand(
                kelhost({folder / "sections.npy", folder / c.data, "-o", folder / result}),
                folder);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        const CommandRun read = runCommand(
            python("loadtxt " + folder / "out.npy" + " " + folder / c.result + " " +
                   shellWord(c.delimiter)),
            folder);
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "same bits\n");
    }

    writeFile(folder / "identity.txt", "0\n0\n1\n0\n0\n");
    struct Shaped {
        const char* shape;
        std::vector<double> values;
        const char *rows, *columns; // as the check takes them, "-" for no such dimension
    };
    const Shaped shaped[] = {{"(3,)", {1, 2, 3}, "3", "-"},
                             {"()", {2.5}, "-", "-"},
                             {"(3, 1)", {1, 2, 3}, "3", "1"},
                             {"(1, 1)", {2.5}, "1", "1"}};
    for (const Shaped& c : shaped) {
        SCOPED_TRACE(c.shape);
        writeFile(folder / "shaped.npy", npyBytes(f8(c.shape), doubleBytes(c.values)));
        const CommandRun run = runCommand(kelhost({folder / "identity.txt", folder / "shaped.npy",
                                                   "-o", folder / "out.npy"}),
                                          folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const CommandRun check = runCommand(python("check " + folder / "out.npy" + " " +
                                                   c.rows + " " + c.columns + " 0"),
                                            folder);
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.out, "same bytes\n");
    }
}
} // namespace
