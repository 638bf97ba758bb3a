// kelhost's .npy files byte for byte, whatever this machine's byte order: numpy's files of every
// dtype in either order read as the values they hold, the writer gives numpy's own bytes of
// '<f8', '>f8', '<c16' and '>c16', a dtype that names no order is refused at its header, and
// kelhost's result of a big-endian data file is big-endian. The bytes below are numpy.save's,
// written out once, so this needs no Python and runs unchanged on any machine (or emulator).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileContents.h"
#include "npyFile.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes += char(std::stoi(hex.substr(k, 2), nullptr, 16));
    return bytes;
}

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes)
        hex += {digits[static_cast<unsigned char>(c) >> 4], digits[c & 15]};
    return hex;
}

uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The file numpy.save writes for a 2-D array: a 128-byte version 1.0 header whose dictionary is
// padded with spaces to a newline, then the data.
std::string numpyFile(const std::string& dictionary, const std::string& dataHex)
{
    const size_t length = 118;
    std::string bytes = std::string("\x93NUMPY\x01\x00", 8) + char(length) + '\0' + dictionary;
    bytes.append(length - dictionary.size() - 1, ' ');
    return bytes + "\n" + fromHex(dataHex);
}

// A .npy file with this dictionary and data, its header unpadded, as the reader also takes it.
std::string npyBytes(const std::string& dictionary, const std::string& data)
{
    const std::string header = dictionary + "\n";
    return std::string("\x93NUMPY\x01\x00", 8) + char(header.size() & 0xff) +
           char(header.size() >> 8) + header + data;
}

std::string oneDimensional(const std::string& descr, size_t count)
{
    return "{'descr': '" + descr + "', 'fortran_order': False, 'shape': (" +
           std::to_string(count) + ",), }";
}

// Reads bytes through a pipe, as standard input gives them.
bool readBytes(const std::string& bytes, Matrix& matrix, std::string& reason)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_LT(bytes.size(), size_t(65536)); // fits the pipe's buffer
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(ends[1]);
    ReadFailure failure;
    const bool done = readNpy(ends[0], matrix, failure);
    ::close(ends[0]);
    reason = failure.message;
    return done;
}

std::string written(const Matrix& matrix)
{
    std::string bytes, reason;
    EXPECT_TRUE(writeNpy(matrix.re.data(), matrix.isComplex ? matrix.im.data() : nullptr,
                         matrix.rows, matrix.columns, matrix.layout,
                         [&](std::string_view piece) {
                             bytes.append(piece);
                             return true;
                         },
                         reason));
    return bytes;
}

void expectBits(const std::vector<double>& expected, const std::vector<double>& actual)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(bitsOf(actual[k]), bitsOf(expected[k])) << "value " << k;
}

// numpy.save of three values of each dtype; they read as numpy converts them to float64 or
// complex128, and a big-endian file says so in the layout (a byte has no order).
TEST(NpyBytes, EveryDtypeReadsTheSameInEitherOrder)
{
    const double inf = INFINITY;
    const std::vector<double> floats = {1.5, -0.0078125, -inf};
    struct Case {
        const char* descr;
        const char* dataHex;
        std::vector<double> re, im;
    };
    const Case cases[] = {
        {"<f8", "000000000000f83f00000000000080bf000000000000f0ff", floats, {}},
        {">f8", "3ff8000000000000bf80000000000000fff0000000000000", floats, {}},
        {"<f4", "0000c03f000000bc000080ff", floats, {}},
        {">f4", "3fc00000bc000000ff800000", floats, {}},
        {"<f2", "003e00a000fc", floats, {}},
        {">f2", "3e00a000fc00", floats, {}},
        {"<c16",
         "000000000000f83f00000000000000c000000000000080bf000000000000f07f000000000000084000000000"
         "00000000",
         {1.5, -0.0078125, 3}, {-2, inf, 0}},
        {">c16",
         "3ff8000000000000c000000000000000bf800000000000007ff0000000000000400800000000000000000000"
         "00000000",
         {1.5, -0.0078125, 3}, {-2, inf, 0}},
        {"<c8", "0000c03f000000c0000000bc0000807f0000404000000000", {1.5, -0.0078125, 3},
         {-2, inf, 0}},
        {">c8", "3fc00000c0000000bc0000007f8000004040000000000000", {1.5, -0.0078125, 3},
         {-2, inf, 0}},
        {"<i2", "0100feffff7f", {1, -2, 32767}, {}},
        {">i2", "0001fffe7fff", {1, -2, 32767}, {}},
        {"<i4", "01000000feffffffffffff7f", {1, -2, 2147483647}, {}},
        {">i4", "00000001fffffffe7fffffff", {1, -2, 2147483647}, {}},
        {"<i8", "0100000000000000feffffffffffffffffffffffffffff7f", {1, -2, 0x1p63}, {}},
        {">i8", "0000000000000001fffffffffffffffe7fffffffffffffff", {1, -2, 0x1p63}, {}},
        {"<u2", "01000201ffff", {1, 258, 65535}, {}},
        {">u2", "00010102ffff", {1, 258, 65535}, {}},
        {"<u4", "0100000002010000ffffffff", {1, 258, 4294967295}, {}},
        {">u4", "0000000100000102ffffffff", {1, 258, 4294967295}, {}},
        {"<u8", "01000000000000000201000000000000ffffffffffffffff", {1, 258, 0x1p64}, {}},
        {">u8", "00000000000000010000000000000102ffffffffffffffff", {1, 258, 0x1p64}, {}},
        {"|u1", "0180ff", {1, 128, 255}, {}},
        {"|i1", "01fe7f", {1, -2, 127}, {}},
        {"|b1", "010001", {1, 0, 1}, {}},
        // A byte's order sign says nothing; numpy reads these as it would '|u1' and '|b1'.
        {"<u1", "0180ff", {1, 128, 255}, {}},
        {">b1", "010001", {1, 0, 1}, {}},
        {"=i1", "01fe7f", {1, -2, 127}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descr);
        Matrix matrix;
        std::string reason;
        ASSERT_TRUE(readBytes(npyBytes(oneDimensional(c.descr, 3), fromHex(c.dataHex)), matrix,
                              reason))
            << reason;
        EXPECT_EQ(matrix.rows, 3u);
        EXPECT_EQ(matrix.columns, 1u);
        EXPECT_EQ(matrix.isComplex, !c.im.empty());
        expectBits(c.re, matrix.re);
        expectBits(c.im, matrix.im);
        EXPECT_EQ(matrix.layout.bigEndian, c.descr[0] == '>' && std::string(c.descr + 1) != "b1");
    }
}

// A value wider than a byte must say which end comes first: this machine's order ('='), none
// ('|') or no sign at all would read differently on machines of the two orders.
TEST(NpyBytes, ADtypeOfNoByteOrderIsRefusedAtItsHeader)
{
    for (const std::string descr : {"=f8", "|f8", "f8", "=c16", "|c8", "c16", "=i2", "u4", "=f2"}) {
        SCOPED_TRACE(descr);
        Matrix matrix;
        std::string reason;
        EXPECT_FALSE(readBytes(npyBytes(oneDimensional(descr, 1), std::string(16, '\0')), matrix,
                               reason));
        EXPECT_EQ(reason, "unsupported byte order in dtype '" + descr +
                              "': only '<' (little-endian) and '>' (big-endian) can be read");
        EXPECT_EQ(matrix.rows, 0u);
    }
    // A type that cannot be read is named as such, whatever its order.
    Matrix matrix;
    std::string reason;
    EXPECT_FALSE(readBytes(npyBytes(oneDimensional("=f16", 1), std::string(16, '\0')), matrix,
                           reason));
    EXPECT_EQ(reason, "unsupported dtype '=f16': only bool, integers, float16/32/64 and "
                      "complex64/128 can be read");
}

// What numpy.save writes for these float64 and complex128 arrays in Fortran order, in either
// byte order, is what the writer writes of the same values in that order; reading numpy's file
// and writing it again gives it back byte for byte. NaN payloads, signed zeros and subnormals
// keep their bits.
TEST(NpyBytes, TheWriterGivesNumpysBytesInTheDataFilesOrder)
{
    uint64_t nanBits = 0x7ff8000000000007;
    double nan;
    std::memcpy(&nan, &nanBits, sizeof nan);
    const std::vector<double> re = {1.5, -0.0, INFINITY, nan, 0x1p-1074, -2};
    const std::vector<double> im = {0.25, -1, -INFINITY, 0, 3, 1e300};
    struct Case {
        const char* dictionary;
        const char* dataHex;
    };
    const Case cases[] = {
        {"{'descr': '<f8', 'fortran_order': True, 'shape': (2, 3), }",
         "000000000000f83f0000000000000080000000000000f07f070000000000f87f010000000000000000000000"
         "000000c0"},
        {"{'descr': '<f8', 'fortran_order': False, 'shape': (3, 1), }",
         "000000000000f83f0000000000000080000000000000f07f"},
        {"{'descr': '>f8', 'fortran_order': True, 'shape': (2, 3), }",
         "3ff800000000000080000000000000007ff00000000000007ff80000000000070000000000000001c0000000"
         "00000000"},
        {"{'descr': '>f8', 'fortran_order': False, 'shape': (3, 1), }",
         "3ff800000000000080000000000000007ff0000000000000"},
        {"{'descr': '<c16', 'fortran_order': True, 'shape': (2, 3), }",
         "000000000000f83f000000000000d03f0000000000000080000000000000f0bf000000000000f07f00000000"
         "0000f0ff070000000000f87f00000000000000000100000000000000000000000000084000000000000000c0"
         "9c7500883ce4377e"},
        {"{'descr': '<c16', 'fortran_order': False, 'shape': (3, 1), }",
         "000000000000f83f000000000000d03f0000000000000080000000000000f0bf000000000000f07f00000000"
         "0000f0ff"},
        {"{'descr': '>c16', 'fortran_order': True, 'shape': (2, 3), }",
         "3ff80000000000003fd00000000000008000000000000000bff00000000000007ff0000000000000fff00000"
         "000000007ff8000000000007000000000000000000000000000000014008000000000000c000000000000000"
         "7e37e43c8800759c"},
        {"{'descr': '>c16', 'fortran_order': False, 'shape': (3, 1), }",
         "3ff80000000000003fd00000000000008000000000000000bff00000000000007ff0000000000000fff00000"
         "00000000"},
    };
    for (const Case& c : cases) {
        const std::string dictionary = c.dictionary;
        SCOPED_TRACE(dictionary);
        const bool bigEndian = dictionary.find("'>") != std::string::npos;
        const bool isComplex = dictionary.find("c16") != std::string::npos;
        const bool wide = dictionary.find("(2, 3)") != std::string::npos;
        const size_t count = wide ? 6 : 3;
        const std::string numpys = numpyFile(dictionary, c.dataHex);

        Matrix matrix;
        matrix.rows = wide ? 2 : 3;
        matrix.columns = wide ? 3 : 1;
        matrix.isComplex = isComplex;
        matrix.re.assign(re.begin(), re.begin() + ptrdiff_t(count));
        if (isComplex)
            matrix.im.assign(im.begin(), im.begin() + ptrdiff_t(count));
        matrix.layout.bigEndian = bigEndian;
        EXPECT_EQ(hexOf(written(matrix)), hexOf(numpys));

        Matrix read;
        std::string reason;
        ASSERT_TRUE(readBytes(numpys, read, reason)) << reason;
        EXPECT_EQ(read.layout.bigEndian, bigEndian);
        expectBits(matrix.re, read.re);
        expectBits(matrix.im, read.im);
        EXPECT_EQ(hexOf(written(read)), hexOf(numpys));
    }
}

// ---- kelhost end to end -----------------------------------------------------------------------

// A scratch folder, removed with everything in it.
struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        char pattern[] = "/tmp/kelhostNpyBytes.XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
        EXPECT_FALSE(path.empty());
    }
    ~ScratchFolder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Runs kelhost (in a cross build, a script that starts it under the emulator) with these words;
// its exit status.
int runKelhost(const std::vector<std::string>& words)
{
    std::vector<std::string> all = {KELHOST_PATH, TARQUEN_MODULE_PATH};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : all)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// One section, y[n] = x[n]/2 + x[n-1]/4 + y[n-1]/2, on a 4-by-2 .npy data file as numpy.save
// wrote it: every value is a short binary fraction, so the result is exact in any form of the
// recurrence, worked out by hand. The result is written in the data file's byte order (the
// sections' does not matter), numpy's bytes exactly, on a machine of either order.
TEST(NpyBytes, KelhostWritesItsResultInTheDataFilesOrder)
{
    // -a1, -a2, b0, b1, b2 as '>f8' and '<f8' files of shape (5,).
    const std::string sectionsBig =
        npyBytes(oneDimensional(">f8", 5),
                 fromHex("3fe000000000000000000000000000003fe00000000000003fd000000000000000000"
                         "00000000000"));
    const std::string sectionsLittle =
        npyBytes(oneDimensional("<f8", 5),
                 fromHex("000000000000e03f0000000000000000000000000000e03f000000000000d03f0000"
                         "000000000000"));
    struct Case {
        const char* what;
        const std::string& sections;
        std::string data, result;
    };
    const Case cases[] = {
        {"'<f8' data, '>f8' sections", sectionsBig,
         numpyFile("{'descr': '<f8', 'fortran_order': True, 'shape': (4, 2), }",
                   "000000000000f03f00000000000000400000000000000840000000000000104000000000000020"
                   "c00000000000000000000000000000e03f0000000000003040"),
         numpyFile("{'descr': '<f8', 'fortran_order': True, 'shape': (4, 2), }",
                   "000000000000e03f000000000000f83f00000000000006400000000000801040000000000000"
                   "10c000000000000010c0000000000000fcbf0000000000001d40")},
        {"'>f8' data, '<f8' sections", sectionsLittle,
         numpyFile("{'descr': '>f8', 'fortran_order': True, 'shape': (4, 2), }",
                   "3ff0000000000000400000000000000040080000000000004010000000000000c0200000000000"
                   "0000000000000000003fe00000000000004030000000000000"),
         numpyFile("{'descr': '>f8', 'fortran_order': True, 'shape': (4, 2), }",
                   "3fe00000000000003ff800000000000040060000000000004010800000000000c01000000000"
                   "0000c010000000000000bffc000000000000401d000000000000")},
        {"'>c16' data, '>f8' sections", sectionsBig,
         numpyFile("{'descr': '>c16', 'fortran_order': True, 'shape': (4, 2), }",
                   "3ff00000000000003fe00000000000004000000000000000bff000000000000040080000000000"
                   "00400000000000000040100000000000000000000000000000c020000000000000000000000000"
                   "0000000000000000000000000000000000003fe0000000000000c01000000000000040300000"
                   "000000003ff0000000000000"),
         numpyFile("{'descr': '>c16', 'fortran_order': True, 'shape': (4, 2), }",
                   "3fe00000000000003fd00000000000003ff8000000000000bfd0000000000000400600000000"
                   "00003fe400000000000040108000000000003fea000000000000c01000000000000000000000"
                   "00000000c0100000000000000000000000000000bffc000000000000c0000000000000004"
                   "01d000000000000bff8000000000000")},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(folder / "sections.npy", c.sections);
        writeFile(folder / "data.npy", c.data);
        fs::remove(folder / "out.npy");
        ASSERT_EQ(runKelhost({folder / "sections.npy", folder / "data.npy", "-o",
                              folder / "out.npy"}),
                  0);
        EXPECT_EQ(hexOf(readFile(folder / "out.npy")), hexOf(c.result));
    }
}
} // namespace
