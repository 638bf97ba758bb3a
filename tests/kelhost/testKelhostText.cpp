// The text-matrix reader and writer: values, layout, malformed texts and a bit-exact round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "textReader.h"
#include "textWriter.h"

namespace {
// Results are compared through their bits because == cannot tell 0.0 from -0.0 and is false for a
// NaN against itself. Copying the bytes with memcpy is the defined way to see a double's
// representation; a pointer cast would break the aliasing rules.
uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of bitsOf. The tests use it to build a NaN with a chosen sign, and to turn random
// 64-bit patterns into doubles.
double fromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads a text that is expected to be well formed. A fatal ASSERT cannot be used in a function
// that returns a value, so after a failure the test records it and goes on with whatever matrix
// the call left. Callers that index into the result therefore assert its shape first.
Matrix parsed(std::string_view text)
{
    Matrix matrix;
    ReadFailure error;
    EXPECT_TRUE(parseTextMatrix(text, matrix, error))
        << "'" << text << "': " << error.line << ":" << error.column << ": " << error.message;
    return matrix;
}

constexpr double inf = std::numeric_limits<double>::infinity();
const uint64_t positiveNaN = bitsOf(std::numeric_limits<double>::quiet_NaN());
// Sets bit 63, the sign, and keeps the other bits of the quiet NaN. It must stay below
// positiveNaN, since namespace-scope variables in one source file are initialised in the order
// they are defined.
const uint64_t negativeNaN = positiveNaN | (uint64_t(1) << 63);

struct ValueCase {
    const char* text;
    bool isComplex;
    uint64_t re, im; // bits; im is 0 for a real value
};

TEST(TextMatrixValues, OneValueReadsToTheseBits)
{
    // Two groups need care. Range: 123456789e301 is about 1.23e309, past the largest double, so it
    // reads as Inf, while e300 gives a finite 1.23456789e308; -0.0001e-320 is -1e-324, less than
    // half the smallest subnormal, so it becomes -0. Signs: the plus in 1e+2i belongs to the
    // exponent, giving the imaginary value 100, while 1e+2+1e-2i splits at its second plus into
    // 100 and 0.01.
    const ValueCase cases[] = {
        {"1.5", false, bitsOf(1.5), 0},
        {"-0", false, bitsOf(-0.0), 0},
        {"+2e3", false, bitsOf(2000.0), 0},
        {".5", false, bitsOf(0.5), 0},
        {"7.", false, bitsOf(7.0), 0},
        {"0.1", false, bitsOf(0.1), 0},
        {"+inf", false, bitsOf(inf), 0},
        {"-Inf", false, bitsOf(-inf), 0},
        {"INFINITY", false, bitsOf(inf), 0},
        {"nan", false, positiveNaN, 0},
        {"NaN", false, positiveNaN, 0},
        {"-NAN", false, negativeNaN, 0},
        // Rounded to the nearest double: past the largest finite value is Inf, below half the
        // smallest subnormal is zero, each with its sign.
        {"1e999", false, bitsOf(inf), 0},
        {"-1.5e+400", false, bitsOf(-inf), 0},
        {"123456789e301", false, bitsOf(inf), 0},
        {"123456789e300", false, bitsOf(1.23456789e308), 0},
        {"1e-999", false, bitsOf(0.0), 0},
        {"-0.0001e-320", false, bitsOf(-0.0), 0},
        {"1e-99999999999999999999", false, bitsOf(0.0), 0},
        {"4.9e-324", false, 1, 0},
        {"1.7976931348623157e308", false, bitsOf(DBL_MAX), 0},
        {"1+2i", true, bitsOf(1.0), bitsOf(2.0)},
        {"-3.5-2i", true, bitsOf(-3.5), bitsOf(-2.0)},
        {"2i", true, bitsOf(0.0), bitsOf(2.0)},
        {"-2.5e-1i", true, bitsOf(0.0), bitsOf(-0.25)},
        {"i", true, bitsOf(0.0), bitsOf(1.0)},
        {"-i", true, bitsOf(0.0), bitsOf(-1.0)},
        {"+i", true, bitsOf(0.0), bitsOf(1.0)},
        {"4-i", true, bitsOf(4.0), bitsOf(-1.0)},
        {"1e+2i", true, bitsOf(0.0), bitsOf(100.0)},
        {"1e+2+1e-2i", true, bitsOf(100.0), bitsOf(0.01)},
        {"-0-0i", true, bitsOf(-0.0), bitsOf(-0.0)},
        {"infi", true, bitsOf(0.0), bitsOf(inf)},
        {"-Inf-Infi", true, bitsOf(-inf), bitsOf(-inf)},
        {"1-NaNi", true, bitsOf(1.0), negativeNaN},
        {"1e999i", true, bitsOf(0.0), bitsOf(inf)},
        // As Python writes complex numbers.
        {"1+2j", true, bitsOf(1.0), bitsOf(2.0)},
        {"-j", true, bitsOf(0.0), bitsOf(-1.0)},
        {"(1.5-0.25j)", true, bitsOf(1.5), bitsOf(-0.25)},
        {"(-0)", false, bitsOf(-0.0), 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Matrix matrix = parsed(c.text);
        // The shape checks are fatal because the lines below read re[0] and im[0], which would be
        // out of bounds in an empty matrix.
        ASSERT_EQ(matrix.rows, 1u);
        ASSERT_EQ(matrix.columns, 1u);
        ASSERT_EQ(matrix.isComplex, c.isComplex);
        EXPECT_EQ(bitsOf(matrix.re[0]), c.re);
        // A real matrix must leave its imaginary plane empty, not filled with zeros; the zero in
        // the table's last column is then only a placeholder that is not compared.
        if (c.isComplex)
            EXPECT_EQ(bitsOf(matrix.im[0]), c.im);
        else
            EXPECT_TRUE(matrix.im.empty());
    }
}

// Line and column count from 1, and the column is that of the token or separator at fault: in "1
// 2\n3 x" the x stands at 2:3. The csv member comes last with a default, so plain-text rows of the
// table can leave it out.
struct MalformedCase {
    std::string text;
    size_t line, column;
    const char* message;
    bool csv = false;
};

TEST(ReadFailures, MalformedTextIsRefusedWithItsPlace)
{
    // A row that is too short is reported just past its last value, so "1 2\n3" fails at 2:2; a
    // row that is too long is reported at its first surplus value. Blank and comment lines still
    // count: in "1\n\n# a comment\n2 3" the surplus 3 is at 4:3. The literal "\x01" "a,b\n" is
    // written in two parts because a hex escape takes in every hex digit that follows, and a is
    // one.
    const MalformedCase cases[] = {
        {"abc", 1, 1, "expected a number, found 'abc'"},
        {"1 2\n3 x", 2, 3, "expected a number, found 'x'"},
        {"1..2", 1, 1, "expected a number, found '1..2'"},
        {"1e", 1, 1, "expected a number, found '1e'"},
        {"--1", 1, 1, "expected a number, found '--1'"},
        {"+-1", 1, 1, "expected a number, found '+-1'"},
        {"0x10", 1, 1, "expected a number, found '0x10'"},
        {"1_000", 1, 1, "expected a number, found '1_000'"},
        {"ii", 1, 1, "expected a number, found 'ii'"},
        {"1i2", 1, 1, "expected a number, found '1i2'"},
        {"1+2", 1, 1, "a complex value is written a+bi, found '1+2'"},
        {"1+2ij", 1, 1, "a complex value is written a+bi, found '1+2ij'"},
        {"1+-2i", 1, 1, "expected a number, found '1+-2i'"},
        {"1 + 2i", 1, 3, "expected a number, found '+'"},
        {"\x01\xff", 1, 1, "expected a number, found '\\x01\\xff'"},
        {"1,,2", 1, 3, "empty value before ','"},
        {", 1", 1, 1, "empty value before ','"},
        {"1 2 ,", 1, 5, "empty value after ','"},
        {"1 2\n3", 2, 2, "row has 1 value; the first row has 2"},
        {"1\n\n# a comment\n2 3", 4, 3, "row has more values than the first row, which has 1 value"},
        {"1 2\r\n3 4\r\n5\r\n", 3, 2, "row has 1 value; the first row has 2"},
        {"1\n2 #c\n3 4", 3, 3, "row has more values than the first row, which has 1 value"},
        // A value is a whole token: '#' starts a comment only between values.
        {"1\n2#c\n", 2, 1, "expected a number, found '2#c'"},
        {"1.#INF", 1, 1, "expected a number, found '1.#INF'"},
        {"1e5 1e5x", 1, 5, "expected a number, found '1e5x'"},
        {"1 2\r3\r", 2, 2, "row has 1 value; the first row has 2"},
        {"(1+2j", 1, 1, "expected a number, found '(1+2j'"},
        {"()", 1, 1, "expected a number, found '()'"},
        {std::string(5000, '1').c_str(), 1, 1, "a value longer than 4096 bytes"},
        // CSV: a line with one number is data, not a header.
        {"1,x\n", 1, 3, "expected a number, found 'x'", true},
        {"a,b\n1,2\n3\n", 3, 2, "row has 1 value; the first row has 2", true},
        {"a;b\n1,5;2\n", 2, 1, "expected a number, found '1,5'", true},
        {"a;b\n1;;2\n", 2, 3, "empty value before ';'", true},
        {"\x01" "a,b\n", 1, 1, "expected a number, found '\\x01a'", true},
        // CSV: a field is exactly what lies between two separators.
        {"left\tmid\tright\n1\t\t3\n", 2, 3, "empty value before a tab", true},
        {"1\t2\t\n", 1, 4, "empty value after a tab", true},
        {"a,b\n1,2,\n", 2, 4, "empty value after ','", true},
        {"1 234;2 345\n", 1, 3, "a blank inside a field; fields are separated by ';'", true},
        {"a,b\n1,2 3\n", 2, 5, "a blank inside a field; fields are separated by ','", true},
        {"\"1,5\";2\n", 1, 1, "expected a number, found '\"1,5\"'", true},
        {"1 2\n3,4\n", 2, 1, "expected a number, found '3,4'", true},
        {"1.#INF,2\n", 1, 1, "expected a number, found '1.#INF'", true},
        {"1e5x,2\n", 1, 1, "expected a number, found '1e5x'", true},
        // pandas' index column beside integer names: a line with numbers is data.
        {",0,1\n0,1,2\n", 1, 1, "empty value before ','", true},
        {"\" 1 \",a\n", 1, 1, "expected a number, found '\"'", true},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.text);
        Matrix matrix;
        // A nonzero row count is planted beforehand so that the check for 0 below proves a refused
        // text resets the matrix. With a fresh matrix, a reader that never touched it could pass.
        matrix.rows = 9;
        ReadFailure error;
        EXPECT_FALSE(parseTextMatrix(c.text, matrix, error, c.csv));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(matrix.rows, 0u);
        EXPECT_TRUE(matrix.re.empty());
    }
}

TEST(ReadFailures, LongTokenIsCutShortInTheMessage)
{
    Matrix matrix;
    ReadFailure error;
    // 100 characters lie between two limits: more than the 40 a message quotes, so the token is
    // cut and marked with dots, but fewer than the 4096 bytes at which the message is about length
    // instead.
    const std::string token(100, 'z');
    EXPECT_FALSE(parseTextMatrix(token, matrix, error));
    EXPECT_EQ(error.message, "expected a number, found '" + std::string(40, 'z') + "...'");
}

TEST(TextMatrixLayout, RowsAreLinesAndStorageIsColumnMajor)
{
    // Separators of every kind, comments, blank lines, CRLF and no final newline.
    const Matrix matrix = parsed("\xEF\xBB\xBF# two rows\r\n"
                                     "1,2\t3  ,  4   # the first\r\n"
                                     "\r\n"
                                     "   \t\n"
                                     "5 6,7\t,8");
    ASSERT_EQ(matrix.rows, 2u);
    ASSERT_EQ(matrix.columns, 4u);
    EXPECT_FALSE(matrix.isComplex);
    // Column-major means the value at row r, column c sits at index r + c * rows. The 6 in row 1,
    // column 1 of this two-row matrix is at 1 + 1 * 2 = 3. A comma with blanks around it, as in "3
    // ,  4", is one separator and leaves no empty value.
    EXPECT_EQ(matrix.re, (std::vector<double>{1, 5, 2, 6, 3, 7, 4, 8}));
}

TEST(TextMatrixLayout, ACarriageReturnAloneEndsALine)
{
    // The first CR ends "1 2" and the second ends "3 4". The CR LF after that ends a blank line,
    // which adds no row, so "5 6" is the third row. Taking CR LF as two line ends would give the
    // same matrix here; the line numbers in the failure tests are what tell these apart.
    const Matrix matrix = parsed("1 2\r3 4\r\r\n5 6\r");
    ASSERT_EQ(matrix.rows, 3u);
    ASSERT_EQ(matrix.columns, 2u);
    EXPECT_EQ(matrix.re, (std::vector<double>{1, 3, 5, 2, 4, 6}));
}

TEST(TextMatrixLayout, OneComplexValueMakesTheWholeMatrixComplex)
{
    // The first complex value comes after three real ones, so the reader has to supply zero
    // imaginary parts for values it has already read as well as for later ones. The -5 belongs to
    // row 1, column 1 and lands at index 1 + 1 * 3 = 4.
    const Matrix matrix = parsed("1 2\n3 4-5i\n6 7");
    ASSERT_EQ(matrix.rows, 3u);
    ASSERT_EQ(matrix.columns, 2u);
    ASSERT_TRUE(matrix.isComplex);
    EXPECT_EQ(matrix.re, (std::vector<double>{1, 3, 6, 2, 4, 7}));
    EXPECT_EQ(matrix.im, (std::vector<double>{0, 0, 0, 0, -5, 0}));
}

TEST(TextMatrixLayout, TextWithoutValuesIsEmpty)
{
    // Text without values is a success with a 0 by 0 matrix, not a failure, and the writer turns
    // that matrix back into an empty string.
    for (const char* text : {"", "\n\n", "# only a comment\n", "  \t \r\n# x\n"}) {
        SCOPED_TRACE(text);
        const Matrix matrix = parsed(text);
        EXPECT_EQ(matrix.rows, 0u);
        EXPECT_EQ(matrix.columns, 0u);
        EXPECT_TRUE(matrix.re.empty());
        EXPECT_EQ(formatTextMatrix(matrix), "");
    }
}

// The header is the raw first line, quotes included, without its line ending; it is empty when
// that line was data. The delimiter is checked as well as the values, since a wrong guess can
// still yield the right numbers.
struct CsvCase {
    const char* what;
    std::string text;
    size_t rows, columns;
    std::vector<double> re; // column-major
    std::string header;
    char delimiter;
};

TEST(CsvMatrix, HeaderIsSkippedAndTheDelimiterFound)
{
    // Whether the first line is a header depends on whether it reads as numbers: "0,1" becomes a
    // row although pandas meant it as names, while "i,j" is a header although i and j alone are
    // imaginary units in plain text. "# a b" is a comment and leaves the header empty. A single
    // column reports a comma. The 2 MiB header shows that the 4096-byte limit on a value does not
    // apply to names.
    const CsvCase cases[] = {
        {"header as pandas writes it", "a,b\n1,2\n3,4\n", 2, 2, {1, 3, 2, 4}, "a,b", ','},
        {"no header", "1,2\n3,4\n", 2, 2, {1, 3, 2, 4}, "", ','},
        {"header with an empty name, CRLF", ",x\r\n1,2\r\n", 1, 2, {1, 2}, ",x", ','},
        {"quoted names with the delimiter", "\"a,1\",\"b\"\n5,6\n", 1, 2, {5, 6},
         "\"a,1\",\"b\"", ','},
        {"semicolons", "t;v\n1;2\n", 1, 2, {1, 2}, "t;v", ';'},
        {"tabs", "t\tv\n1\t2\n", 1, 2, {1, 2}, "t\tv", '\t'},
        {"mark, comment and blank line first", "\xEF\xBB\xBF# made by hand\n\nx\n7\n", 1, 1, {7},
         "x", ','},
        {"only a header", "a,b\n", 0, 0, {}, "a,b", ','},
        {"one column, no header", "1\n2\n", 2, 1, {1, 2}, "", ','},
        {"columns named i and j", "i,j\n1,2\n", 1, 2, {1, 2}, "i,j", ','},
        // Every delimiter np.savetxt is given, and the other writers' habits: the first line
        // is data whenever it reads as numbers with the file's own separator.
        {"np.savetxt, delimiter ' '",
         "1.000000000000000000e+00 -2.500000000000000000e-01\n"
         "3.000000000000000000e+00 4.000000000000000000e+00\n",
         2, 2, {1, 3, -0.25, 4}, "", ' '},
        {"np.savetxt, delimiter ';'", "1;2\n3;4\n", 2, 2, {1, 3, 2, 4}, "", ';'},
        {"np.savetxt, delimiter tab", "1\t2\n3\t4\n", 2, 2, {1, 3, 2, 4}, "", '\t'},
        {"np.savetxt with a header", "# a b\n1 2\n3 4\n", 2, 2, {1, 3, 2, 4}, "", ' '},
        {"pandas' integer column names", "0,1\n2,3\n", 2, 2, {0, 2, 1, 3}, "", ','},
        {"spreadsheet, quoted names", "\"Time (s)\",\"Left\"\r\n0,1.5\r\n0.5,2\r\n", 2, 2,
         {0, 0.5, 1.5, 2}, "\"Time (s)\",\"Left\"", ','},
        {"spreadsheet, ';' and names with spaces", "Time;Ch 1\n0;1\n", 1, 2, {0, 1},
         "Time;Ch 1", ';'},
        {"spreadsheet, tabs", "Time\tCh 1\n0\t1\n", 1, 2, {0, 1}, "Time\tCh 1", '\t'},
        {"every value quoted", "\"1\",\"2\"\n\"3\",\"4\"\n", 2, 2, {1, 3, 2, 4}, "", ','},
        {"blanks around fields", "1, 2\n3 ,4\n", 2, 2, {1, 3, 2, 4}, "", ','},
        {"by hand, blanks and tabs", "  1   2\n3\t4  \n", 2, 2, {1, 3, 2, 4}, "", ' '},
        {"names split by blanks", "time value\n0 1\n", 1, 2, {0, 1}, "time value", ' '},
        {"a header of 2 MiB", std::string(2 << 20, 'a') + "\n1\n", 1, 1, {1},
         std::string(2 << 20, 'a'), ','},
    };
    for (const CsvCase& c : cases) {
        // The trace shows the case's name and not its text, which is 2 MiB long in the last case.
        SCOPED_TRACE(c.what);
        Matrix matrix;
        ReadFailure error;
        ASSERT_TRUE(parseTextMatrix(c.text, matrix, error, true))
            << error.line << ":" << error.column << ": " << error.message;
        EXPECT_EQ(matrix.rows, c.rows);
        EXPECT_EQ(matrix.columns, c.columns);
        EXPECT_EQ(matrix.re, c.re);
        EXPECT_EQ(matrix.layout.header, c.header);
        EXPECT_EQ(matrix.layout.delimiter, c.delimiter);
    }
}

// What a reader makes of a text given in pieces, cut after every split point.
std::string readInPieces(const std::string& text, const std::vector<size_t>& cuts, bool csv)
{
    TextMatrixReader reader(csv);
    size_t start = 0;
    bool read = true;
    // Cuts must be in ascending order and no greater than the text's length, or cut - start would
    // wrap around and substr could throw. A cut at 0 feeds an empty piece, which has to be
    // harmless.
    for (const size_t cut : cuts) {
        // Once a piece is refused, the short circuit stops further feeding, so the error examined
        // below is the first one. The same chain keeps finish and take from running after a
        // failure.
        read = read && reader.feed(std::string_view(text).substr(start, cut - start));
        start = cut;
    }
    Matrix matrix;
    read = read && reader.feed(std::string_view(text).substr(start)) && reader.finish() &&
           reader.take(matrix);
    if (!read) {
        // A bad token is refused at its first bad byte, so the message shows it only as far as
        // the piece that holds that byte goes.
        const ReadFailure& error = reader.error();
        // When the message has no quoted token, find returns npos and substr keeps the whole
        // message.
        const std::string message = error.message.substr(0, error.message.find(" found '"));
        return std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + message;
    }
    // Header, delimiter and shape go in front of the values because the formatted matrix alone
    // would not show a difference in any of them, for instance between two empty matrices with
    // different headers.
    std::string shown = matrix.layout.header + "|" + matrix.layout.delimiter + "|" +
                        std::to_string(matrix.rows) + "x" + std::to_string(matrix.columns) + "|";
    return shown + formatTextMatrix(matrix);
}

// However a text is cut into pieces, in a token, between CR and LF, in a byte-order mark or a
// header, it reads as it does whole, to the same matrix or the same error at the same place.
TEST(TextMatrixReaderPieces, AnyCuttingReadsAsTheWholeText)
{
    const char* texts[] = {
        "\xEF\xBB\xBF" "1.25e-3 -2.5+1e2i\r\n3 4\r5,6\n# done\n",
        "1 2\n3 x4\n",
        "1 2\r\n3\r\n",
        "time,value\r\n0,1.5\r\n1,(2-3j)\r\n",
        "a;b\n1;2\n3;;\n",
        "123456789012345678901234567890 1\n2 3",
        "1 2\n3 4\n",
        "t\tv\n\"1\"\t2\n3\t\t4\n",
        "x;y\n1 234;5\n",
    };
    std::mt19937_64 random(5);
    for (const bool csv : {false, true}) {
        for (const std::string text : texts) {
            SCOPED_TRACE(testing::Message() << (csv ? "csv " : "text ") << text);
            const std::string whole = readInPieces(text, {}, csv);
            // Both ends are included, so an empty first piece and an empty last piece are tried
            // along with each single cut inside the text.
            for (size_t cut = 0; cut <= text.size(); ++cut)
                ASSERT_EQ(readInPieces(text, {cut}, csv), whole) << "cut at " << cut;
            for (int round = 0; round < 200; ++round) {
                std::vector<size_t> cuts;
                // Each position is taken with a chance of about one in three, which often splits
                // one token several times. Walking upwards yields the ascending order that
                // readInPieces needs.
                for (size_t at = 0; at <= text.size(); ++at)
                    if (random() % 3 == 0)
                        cuts.push_back(at);
                ASSERT_EQ(readInPieces(text, cuts, csv), whole);
            }
        }
    }
}

TEST(TextMatrixWriter, WritesShortestTextAndEveryImaginaryPart)
{
    Matrix real;
    real.rows = 2;
    real.columns = 3;
    // Filled by column: 0.1 and -0 are the first column, so the first written line takes indexes
    // 0, 2 and 4, giving 0.1, Inf and 1e+300.
    real.re = {0.1, -0.0, inf, -inf, 1e300, fromBits(negativeNaN)};
    EXPECT_EQ(formatTextMatrix(real), "0.1 Inf 1e+300\n-0 -Inf -NaN\n");

    Matrix complex = real;
    complex.isComplex = true;
    // A zero imaginary part is written too, with its sign: index 0 gives 0.1+0j and index 1 gives
    // -0-0j. Dropping it would lose the sign of zero, and a matrix whose imaginary parts are all
    // zero would read back as real.
    complex.im = {0.0, -0.0, -2.5, fromBits(positiveNaN), inf, 1};
    EXPECT_EQ(formatTextMatrix(complex), "0.1+0j Inf-2.5j 1e+300+Infj\n-0-0j -Inf+NaNj -NaN+1j\n");
}

// Doubles of every kind: random bit patterns (NaN payloads aside, which text does not carry)
// and the values at the edges of the format.
std::vector<double> assortedDoubles(std::mt19937_64& random, size_t count)
{
    std::vector<double> values = {0.0,     -0.0,    inf,     -inf,   DBL_MAX, -DBL_MAX,
                                  DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 0.1, 1.0 / 3, 5e-324,
                                  fromBits(positiveNaN), fromBits(negativeNaN)};
    while (values.size() < count) {
        const double value = fromBits(random());
        // Random NaNs are thrown away because their payload would not survive as text; the two
        // fixed NaNs in the list above cover both signs with the pattern the reader produces.
        if (!std::isnan(value))
            values.push_back(value);
    }
    // The loop only adds values, so this matters when count is below the 14 fixed ones: the list
    // is then cut to size.
    values.resize(count);
    return values;
}

TEST(TextMatrixWriter, WrittenTextReadsBackToTheSameBits)
{
    std::mt19937_64 random(7);
    for (bool isComplex : {false, true}) {
        Matrix matrix;
        matrix.rows = 500;
        matrix.columns = 3;
        matrix.isComplex = isComplex;
        // The plane must hold rows * columns values, here 500 * 3 = 1500. Both planes begin with
        // the same fixed list, so infinities and NaNs also meet in one complex value.
        matrix.re = assortedDoubles(random, 1500);
        if (isComplex)
            matrix.im = assortedDoubles(random, 1500);
        const Matrix back = parsed(formatTextMatrix(matrix));
        ASSERT_EQ(back.rows, matrix.rows);
        ASSERT_EQ(back.columns, matrix.columns);
        ASSERT_EQ(back.isComplex, isComplex);
        for (size_t k = 0; k < matrix.re.size(); ++k) {
            ASSERT_EQ(bitsOf(back.re[k]), bitsOf(matrix.re[k])) << k;
            if (isComplex) {
                ASSERT_EQ(bitsOf(back.im[k]), bitsOf(matrix.im[k])) << k;
            }
        }
    }
}

// Lines end at LF, CR LF or a CR alone.
size_t lineCount(const std::string& text)
{
    size_t ends = 0;
    // A CR followed by LF is passed over and the LF counted, so "1\r\n2" has one line end and two
    // lines. The extra one in the result covers text after the last line end, and makes this an
    // upper bound when nothing follows it.
    for (size_t i = 0; i < text.size(); ++i)
        ends += text[i] == '\n' ||
                (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    return ends + 1;
}

// Random texts over the characters that matter: every one is either refused at a place inside
// the text or gives a matrix whose planes match its shape.
TEST(ReadFailures, ArbitraryTextGivesAMatrixOrAnError)
{
    const std::string alphabet = "0123456789+-.eEiIjnNaAfF(), ;\t\r\n#\xEF\xBB\xBF";
    // The fixed seed makes the sequence of texts the same on each run, so a failing text comes up
    // again.
    std::mt19937_64 random(11);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 23; the blanks are overwritten below. Short texts over a small
        // alphabet often happen to be well formed, so both branches get exercised.
        std::string text(random() % 24, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        const bool csv = round % 2 == 1;
        Matrix matrix;
        ReadFailure error;
        if (parseTextMatrix(text, matrix, error, csv)) {
            ASSERT_EQ(matrix.re.size(), matrix.rows * matrix.columns) << text;
            // A complex matrix needs an imaginary plane as long as the real one, and a real matrix
            // none at all.
            ASSERT_EQ(matrix.im.size(), matrix.isComplex ? matrix.re.size() : 0) << text;
        } else {
            ASSERT_GE(error.line, 1u) << text;
            ASSERT_LE(error.line, lineCount(text)) << text;
            ASSERT_GE(error.column, 1u) << text;
            // The bound is the whole text's length, not the line's, since a short row is reported
            // one past its last value. That still fits, because an earlier row must exist for it
            // to be short against. Empty text is accepted and does not reach this branch.
            ASSERT_LE(error.column, text.size()) << text;
            ASSERT_FALSE(error.message.empty()) << text;
        }
    }
}
} // namespace
