#include "npyFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fileAccess.h"

namespace {
constexpr char magic[] = "\x93NUMPY";
constexpr size_t magicSize = 6;
// A real header is a few hundred bytes; a longer one is refused before it is read.
constexpr size_t largestHeader = size_t(1) << 20;

// A file names the byte order of its values; this machine's decides whether they can be copied
// as they stand. A double's bytes are assumed to come in the order of a 64-bit integer's.
constexpr bool hostIsBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
static_assert(hostIsBigEndian || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a machine of neither byte order");
#ifdef __FLOAT_WORD_ORDER__ // GCC says; Clang does not, and has no such machine
static_assert(__FLOAT_WORD_ORDER__ == __BYTE_ORDER__,
              "a machine whose doubles are stored in another order than its integers");
#endif

std::string shapeText(const std::vector<size_t>& shape)
{
    std::string text = "(";
    for (size_t k = 0; k < shape.size(); ++k)
        text += (k ? ", " : "") + std::to_string(shape[k]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

// Appends to data until it holds limit bytes or the input ends; false on a read error. The
// buffer grows with what arrives, never with the limit.
bool readAtMost(int descriptor, std::string& data, size_t limit)
{
    char buffer[1 << 16];
    while (data.size() < limit) {
        const size_t want = std::min(sizeof buffer, limit - data.size());
        const ssize_t count = readFull(descriptor, buffer, want);
        if (count < 0)
            return false;
        data.append(buffer, size_t(count));
        if (size_t(count) < want)
            break;
    }
    return true;
}

// The header dictionary, e.g. {'descr': '<f8', 'fortran_order': False, 'shape': (3, 2), }
struct NpyHeader {
    std::string descr;
    bool fortranOrder = false;
    std::vector<size_t> shape;
};

// A cursor over the header text that reads the few Python literals a header holds.
struct HeaderText {
    std::string_view text;
    size_t at = 0;

    void skipSpaces()
    {
        while (at < text.size() && std::strchr(" \t\n\r\f\v", text[at]) && text[at] != '\0')
            ++at;
    }
    bool take(char c)
    {
        skipSpaces();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool peek(char c)
    {
        skipSpaces();
        return at < text.size() && text[at] == c;
    }
    bool quoted(std::string& value)
    {
        skipSpaces();
        if (at == text.size() || (text[at] != '\'' && text[at] != '"'))
            return false;
        const char quote = text[at];
        const size_t end = text.find(quote, at + 1);
        if (end == std::string_view::npos ||
            text.substr(at + 1, end - at - 1).find('\\') != std::string_view::npos)
            return false;
        value = std::string(text.substr(at + 1, end - at - 1));
        at = end + 1;
        return true;
    }
    bool word(std::string_view w)
    {
        skipSpaces();
        if (text.substr(at, w.size()) != w)
            return false;
        at += w.size();
        return true;
    }
    // A non-negative integer; overflowed is set when it does not fit a size_t.
    bool count(size_t& value, bool& overflowed)
    {
        skipSpaces();
        const size_t start = at;
        value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            const size_t digit = size_t(text[at] - '0');
            if (value > (SIZE_MAX - digit) / 10)
                overflowed = true;
            value = value * 10 + digit;
        }
        if (at == start)
            return false;
        if (at < text.size() && text[at] == 'L') // as Python 2 wrote a long
            ++at;
        return true;
    }
};

bool refuse(std::string& reason, std::string why)
{
    reason = std::move(why);
    return false;
}

bool badDictionary(std::string& reason, const std::string& what)
{
    return refuse(reason, "bad header dictionary: " + what);
}

// A tuple of counts: (), (n,) or (n, m, ...), a trailing comma allowed after the last.
bool parseShape(HeaderText& header, std::vector<size_t>& shape, bool& overflowed,
                std::string& reason)
{
    if (!header.take('('))
        return badDictionary(reason, "'shape' is not a tuple");
    bool comma = true;
    while (!header.take(')')) {
        size_t value;
        if (!comma || !header.count(value, overflowed))
            return badDictionary(reason, "'shape' is not a tuple of non-negative integers");
        shape.push_back(value);
        comma = header.take(',');
    }
    if (shape.size() == 1 && !comma)
        return badDictionary(reason, "'shape' is not a tuple (a one-element tuple needs a comma)");
    return true;
}

bool parseHeader(std::string_view text, NpyHeader& header, std::string& reason)
{
    HeaderText cursor{text};
    bool haveDescr = false, haveOrder = false, haveShape = false, overflowed = false;
    if (!cursor.take('{'))
        return badDictionary(reason, "it does not begin with '{'");
    while (!cursor.take('}')) {
        std::string key;
        if (!cursor.quoted(key))
            return badDictionary(reason, "expected a quoted key");
        if (!cursor.take(':'))
            return badDictionary(reason, "expected ':' after '" + key + "'");
        if (key == "descr" && !haveDescr) {
            if (cursor.peek('['))
                return refuse(reason, "unsupported dtype: a structured dtype (a list of fields)");
            if (!cursor.quoted(header.descr))
                return badDictionary(reason, "'descr' is not a string");
            haveDescr = true;
        } else if (key == "fortran_order" && !haveOrder) {
            if (cursor.word("True"))
                header.fortranOrder = true;
            else if (cursor.word("False"))
                header.fortranOrder = false;
            else
                return badDictionary(reason, "'fortran_order' is not True or False");
            haveOrder = true;
        } else if (key == "shape" && !haveShape) {
            if (!parseShape(cursor, header.shape, overflowed, reason))
                return false;
            haveShape = true;
        } else if (key == "descr" || key == "fortran_order" || key == "shape") {
            return badDictionary(reason, "'" + key + "' given twice");
        } else {
            return badDictionary(reason, "unknown key '" + key + "'");
        }
        if (!cursor.take(',') && !cursor.peek('}'))
            return badDictionary(reason, "expected ',' or '}' after the value of '" + key + "'");
    }
    cursor.skipSpaces();
    if (cursor.at != text.size())
        return badDictionary(reason, "text after the closing '}'");
    if (!haveDescr || !haveOrder || !haveShape)
        return badDictionary(reason, std::string("no '") +
                                         (!haveDescr   ? "descr"
                                          : !haveOrder ? "fortran_order"
                                                       : "shape") +
                                         "' key");
    if (overflowed)
        return refuse(reason, "sizes overflow: a dimension of the shape is too large");
    return true;
}

// One value of the file as a double.
using ScalarLoader = double (*)(const unsigned char*);

template <size_t size, bool bigEndian>
uint64_t loadBits(const unsigned char* p)
{
    uint64_t bits = 0;
    for (size_t b = 0; b < size; ++b)
        bits |= uint64_t(p[bigEndian ? size - 1 - b : b]) << (8 * b);
    return bits;
}

double halfToDouble(uint64_t bits)
{
    const bool negative = bits >> 15;
    const int exponent = int(bits >> 10) & 0x1f;
    const uint64_t mantissa = bits & 0x3ff;
    double value;
    if (exponent == 0x1f) {
        // Infinity, or a NaN that keeps its payload in the top of the double's mantissa.
        const uint64_t doubleBits = uint64_t(0x7ff) << 52 | mantissa << 42;
        std::memcpy(&value, &doubleBits, sizeof value);
    } else if (exponent == 0) {
        value = std::ldexp(double(mantissa), -24);
    } else {
        value = std::ldexp(double(mantissa | 0x400), exponent - 25);
    }
    return negative ? -value : value;
}

template <char kind, size_t size, bool bigEndian>
double loadScalar(const unsigned char* p)
{
    const uint64_t bits = loadBits<size, bigEndian>(p);
    if constexpr (kind == 'b') {
        return bits ? 1.0 : 0.0;
    } else if constexpr (kind == 'u') {
        return double(bits);
    } else if constexpr (kind == 'i') {
        constexpr unsigned shift = 64 - 8 * size;
        const uint64_t extended =
            (bits & (uint64_t(1) << (8 * size - 1))) ? bits | ~(~uint64_t(0) >> shift) : bits;
        return double(int64_t(extended));
    } else if constexpr (size == 2) {
        return halfToDouble(bits);
    } else if constexpr (size == 4) {
        float value;
        const uint32_t narrow = uint32_t(bits);
        std::memcpy(&value, &narrow, sizeof value);
        return double(value);
    } else {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
}

template <bool bigEndian>
ScalarLoader loaderOf(char kind, size_t size)
{
    switch (kind) {
    case 'b': return size == 1 ? loadScalar<'b', 1, bigEndian> : nullptr;
    case 'i':
    case 'u':
        switch (size) {
        case 1: return kind == 'i' ? loadScalar<'i', 1, bigEndian> : loadScalar<'u', 1, bigEndian>;
        case 2: return kind == 'i' ? loadScalar<'i', 2, bigEndian> : loadScalar<'u', 2, bigEndian>;
        case 4: return kind == 'i' ? loadScalar<'i', 4, bigEndian> : loadScalar<'u', 4, bigEndian>;
        case 8: return kind == 'i' ? loadScalar<'i', 8, bigEndian> : loadScalar<'u', 8, bigEndian>;
        }
        return nullptr;
    case 'f':
        switch (size) {
        case 2: return loadScalar<'f', 2, bigEndian>;
        case 4: return loadScalar<'f', 4, bigEndian>;
        case 8: return loadScalar<'f', 8, bigEndian>;
        }
        return nullptr;
    }
    return nullptr;
}

// What a descr names: a loader for one real value (or for each half of a complex one), and
// the size of an element in bytes.
struct Dtype {
    ScalarLoader load = nullptr;
    size_t size = 0;
    bool isComplex = false;
    bool bigEndian = false;    // '>': the most significant byte of each value comes first
    bool wholeDoubles = false; // float64: each value's bytes are a double's, perhaps reversed
    bool swapped = false;      // in the other order than this machine's
};

bool parseDtype(const std::string& descr, Dtype& dtype, std::string& reason)
{
    size_t at = 0;
    char order = '\0';
    if (at < descr.size() && std::strchr("<>|=", descr[at]) && descr[at] != '\0')
        order = descr[at++];
    const bool bigEndian = order == '>';
    const char kind = at < descr.size() ? descr[at++] : '\0';
    size_t size = 0;
    const size_t digits = at;
    for (; at < descr.size() && at - digits < 3 && descr[at] >= '0' && descr[at] <= '9'; ++at)
        size = size * 10 + size_t(descr[at] - '0');
    if (at == descr.size() && at > digits) {
        dtype.isComplex = kind == 'c';
        dtype.size = size;
        const char part = dtype.isComplex ? 'f' : kind;
        const size_t partSize = dtype.isComplex ? size / 2 : size;
        if (!dtype.isComplex || partSize == 4 || partSize == 8)
            dtype.load =
                bigEndian ? loaderOf<true>(part, partSize) : loaderOf<false>(part, partSize);
        // A byte has no order; a wider value must name its own, as numpy writes it: '=', '|'
        // or none would read differently on machines of the two orders.
        if (dtype.load && partSize > 1 && order != '<' && order != '>')
            return refuse(reason, "unsupported byte order in dtype '" + descr +
                                      "': only '<' (little-endian) and '>' (big-endian) can "
                                      "be read");
        dtype.bigEndian = bigEndian && partSize > 1;
        dtype.wholeDoubles = kind == 'f' && size == 8;
        dtype.swapped = dtype.bigEndian != hostIsBigEndian;
    }
    if (dtype.load)
        return true;
    reason = "unsupported dtype '" + descr +
             "': only bool, integers, float16/32/64 and complex64/128 can be read";
    return false;
}

// Where the file's next value goes in the column-major planes. The values come in Fortran
// order or, for a C-ordered 2-D array, row by row.
struct Placement {
    double *re, *im; // im null for a real dtype
    size_t rows, columns;
    bool rowByRow;
    size_t next = 0, row = 0, column = 0;
};

// Places count whole elements of the file's data.
void decodeValues(const char* data, size_t count, const Dtype& dtype, Placement& place)
{
    if (count == 0) // an empty array's planes may have no storage at all
        return;
    if (dtype.wholeDoubles && !place.rowByRow) {
        double* to = place.re + place.next;
        std::memcpy(to, data, count * sizeof(double));
        if (dtype.swapped)
            for (size_t k = 0; k < count; ++k) {
                uint64_t bits;
                std::memcpy(&bits, to + k, sizeof bits);
                bits = __builtin_bswap64(bits);
                std::memcpy(to + k, &bits, sizeof bits);
            }
        place.next += count;
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const size_t half = dtype.size / 2;
    for (size_t k = 0; k < count; ++k) {
        size_t to = place.next++;
        if (place.rowByRow) {
            to = place.column * place.rows + place.row;
            if (++place.column == place.columns) {
                place.column = 0;
                ++place.row;
            }
        }
        const unsigned char* element = bytes + k * dtype.size;
        place.re[to] = dtype.load(element);
        if (place.im)
            place.im[to] = dtype.load(element + half);
    }
}

bool failedRead(std::string& reason)
{
    reason = std::string("cannot read: ") + std::strerror(errno);
    return false;
}

// The magic, the version and the header's length, then the header dictionary's text.
bool readHeaderText(int descriptor, std::string& headerText, std::string& reason)
{
    unsigned char prefix[12];
    const ssize_t got = readFull(descriptor, reinterpret_cast<char*>(prefix), 10);
    if (got < 0)
        return failedRead(reason);
    if (got == 0)
        return refuse(reason, "not an .npy file: it is empty");
    if (std::memcmp(prefix, magic, std::min(size_t(got), magicSize)) != 0)
        return refuse(reason, "not an .npy file: it does not begin with \\x93NUMPY");
    if (got < 8)
        return refuse(reason,
                      "truncated header: the file ends after " + std::to_string(got) + " bytes");
    const unsigned major = prefix[6], minor = prefix[7];
    if (major < 1 || major > 3 || minor != 0)
        return refuse(reason, "unsupported .npy version " + std::to_string(major) + "." +
                                  std::to_string(minor) + " (1.0, 2.0 and 3.0 can be read)");
    const size_t lengthSize = major == 1 ? 2 : 4;
    size_t prefixSize = size_t(got);
    if (lengthSize == 4 && prefixSize == 10) {
        const ssize_t more = readFull(descriptor, reinterpret_cast<char*>(prefix) + 10, 2);
        if (more < 0)
            return failedRead(reason);
        prefixSize += size_t(more);
    }
    if (prefixSize < 8 + lengthSize)
        return refuse(reason, "truncated header: the file ends after " +
                                  std::to_string(prefixSize) + " bytes");
    const size_t headerSize =
        lengthSize == 2 ? loadBits<2, false>(prefix + 8) : loadBits<4, false>(prefix + 8);
    if (headerSize > largestHeader)
        return refuse(reason,
                      "header too long: it claims " + std::to_string(headerSize) + " bytes");
    headerText.assign(headerSize, '\0');
    const ssize_t headerGot = readFull(descriptor, headerText.data(), headerSize);
    if (headerGot < 0)
        return failedRead(reason);
    if (size_t(headerGot) < headerSize)
        return refuse(reason, "truncated header: the file ends within its " +
                                  std::to_string(headerSize) + "-byte header");
    return true;
}

bool readNpyUnguarded(int descriptor, Matrix& matrix, std::string& reason)
{
    std::string headerText;
    if (!readHeaderText(descriptor, headerText, reason))
        return false;
    NpyHeader header;
    Dtype dtype;
    if (!parseHeader(headerText, header, reason) || !parseDtype(header.descr, dtype, reason))
        return false;
    if (header.shape.size() > 2)
        return refuse(reason, "more than 2 dimensions: shape " + shapeText(header.shape));
    const size_t rows = header.shape.empty() ? 1 : header.shape[0];
    const size_t columns = header.shape.size() < 2 ? 1 : header.shape[1];
    matrix.layout.dimensions = int(header.shape.size());
    // numpy loads no array whose nonzero dimensions, times the bytes of an element, pass the
    // largest signed size, even when another dimension is zero. Bounding them for the widest
    // element written, complex128, keeps every result loadable there and every size below
    // within a size_t.
    const size_t largestCount = PTRDIFF_MAX / 16;
    if (std::max<size_t>(rows, 1) > largestCount / std::max<size_t>(columns, 1))
        return refuse(reason, "sizes overflow: shape " + shapeText(header.shape));
    const size_t count = rows * columns, needed = count * dtype.size;
    // A regular file's length is known before anything is read or allocated.
    struct stat status;
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    const bool sized = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                       position >= 0 && status.st_size >= position;

    // have is the data's length when known, else needed + 1 for "longer than needed".
    const auto wrongLength = [&](uint64_t have, bool known) {
        return refuse(reason, (have < needed ? "data too short: " : "data too long: ") +
                                  std::string("the shape ") + shapeText(header.shape) + " of '" +
                                  header.descr + "' needs " + std::to_string(needed) +
                                  " bytes of data, the file has " +
                                  (known ? std::to_string(have) : "more"));
    };
    const auto placement = [&] {
        matrix.rows = rows;
        matrix.columns = columns;
        matrix.isComplex = dtype.isComplex;
        matrix.layout.bigEndian = dtype.bigEndian;
        matrix.re.resize(count);
        if (dtype.isComplex)
            matrix.im.resize(count);
        return Placement{matrix.re.data(), dtype.isComplex ? matrix.im.data() : nullptr, rows,
                         columns, !header.fortranOrder && header.shape.size() == 2};
    };

    if (!sized) {
        // A pipe: only what has come is held, and placed once it is all there.
        std::string data;
        if (!readAtMost(descriptor, data, needed + 1))
            return failedRead(reason);
        if (data.size() != needed)
            return wrongLength(data.size(), data.size() < needed);
        Placement place = placement();
        decodeValues(data.data(), count, dtype, place);
        return true;
    }
    // A regular file's length was checked before the planes were made; the values go straight
    // into them a block at a time (a whole number of elements of any size).
    if (uint64_t(status.st_size - position) != needed)
        return wrongLength(uint64_t(status.st_size - position), true);
    Placement place = placement();
    char block[1 << 16];
    size_t have = 0;
    while (have < needed) {
        const size_t want = std::min(sizeof block, needed - have);
        const ssize_t got = readFull(descriptor, block, want);
        if (got < 0)
            return failedRead(reason);
        decodeValues(block, size_t(got) / dtype.size, dtype, place);
        have += size_t(got);
        if (size_t(got) < want)
            return wrongLength(have, true); // it shrank while being read
    }
    const ssize_t more = readFull(descriptor, block, 1);
    if (more < 0)
        return failedRead(reason);
    return more == 0 || wrongLength(needed + 1, false); // it grew
}

// A double's bytes in the file's byte order: as they stand in memory when that is this
// machine's, else reversed.
void storeDouble(char* into, double value, bool bigEndian)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bigEndian != hostIsBigEndian)
        bits = __builtin_bswap64(bits);
    std::memcpy(into, &bits, sizeof bits);
}
} // namespace

bool readNpy(int descriptor, Matrix& matrix, ReadFailure& failure)
{
    return readNpyUnguarded(descriptor, matrix, failure.message);
}

std::string npyHeader(size_t rows, size_t columns, bool isComplex, int dimensions,
                      bool bigEndian)
{
    // With one row or one column (or none) both orders lay the values out alike, and numpy
    // then says C order.
    const bool fortranOrder = rows > 1 && columns > 1;
    const std::string shape = dimensions == 0   ? "()"
                              : dimensions == 1 ? "(" + std::to_string(rows) + ",)"
                                                : "(" + std::to_string(rows) + ", " +
                                                      std::to_string(columns) + ")";
    std::string dictionary = std::string("{'descr': '") + (bigEndian ? '>' : '<') +
                             (isComplex ? "c16" : "f8") +
                             "', 'fortran_order': " + (fortranOrder ? "True" : "False") +
                             ", 'shape': " + shape + ", }";
    // numpy leaves room for the dimension that varies slowest to grow to 21 digits in place,
    // then pads with spaces and a newline to a multiple of 64 bytes.
    if (dimensions > 0)
        dictionary.append(21 - std::to_string(fortranOrder ? columns : rows).size(), ' ');
    const size_t padding = 64 - (magicSize + 4 + dictionary.size() + 1) % 64;
    dictionary.append(padding, ' ');
    dictionary += '\n';
    const size_t length = dictionary.size();
    std::string header(magic, magicSize);
    header += {'\x01', '\x00', char(length & 0xff), char(length >> 8)};
    return header + dictionary;
}

bool writeNpy(const double* re, const double* im, size_t rows, size_t columns,
              const FileLayout& layout, const ByteSink& sink, std::string&)
{
    const bool isComplex = im != nullptr, bigEndian = layout.bigEndian;
    // A result of the data's shape keeps the data's dimensions; any other shape is 2-D.
    const bool fewer =
        columns == 1 && (layout.dimensions == 1 || (layout.dimensions == 0 && rows == 1));
    if (!sink(npyHeader(rows, columns, isComplex, fewer ? layout.dimensions : 2,
                        bigEndian)))
        return false;
    char block[1 << 16];
    const size_t step = isComplex ? 16 : 8, perBlock = sizeof block / step, count = rows * columns;
    for (size_t first = 0; first < count; first += perBlock) {
        const size_t end = std::min(count, first + perBlock);
        for (size_t k = first; k < end; ++k) {
            storeDouble(block + (k - first) * step, re[k], bigEndian);
            if (isComplex)
                storeDouble(block + (k - first) * step + 8, im[k], bigEndian);
        }
        if (!sink(std::string_view(block, (end - first) * step)))
            return false;
    }
    return true;
}
