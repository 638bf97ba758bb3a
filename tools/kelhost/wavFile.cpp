#include "wavFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <type_traits>
#include <vector>

#include "fileAccess.h"
#include "memoryGuard.h"

namespace {
// libsndfile refuses more channels than this.
constexpr size_t mostChannels = 1024;
// A RIFF file counts its bytes in 32 bits; this leaves room for the chunks before the samples.
constexpr uint64_t mostSampleBytes = 0xffffffffu - 4096;
// Samples are read and written a block of about this many values at a time.
constexpr size_t valuesPerBlock = size_t(1) << 16;

// A whole file in memory that libsndfile reads or writes through its virtual I/O.
struct MemoryFile {
    std::string bytes;
    size_t position = 0;
    bool outOfMemory = false;
};

MemoryFile& memoryOf(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t memoryLength(void* user) { return sf_count_t(memoryOf(user).bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    MemoryFile& file = memoryOf(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? sf_count_t(file.position)
                                                 : sf_count_t(file.bytes.size());
    if (offset < -base || offset > SF_COUNT_MAX - base)
        return -1;
    file.position = size_t(base + offset);
    return sf_count_t(file.position);
}

sf_count_t memoryRead(void* into, sf_count_t count, void* user)
{
    MemoryFile& file = memoryOf(user);
    if (count <= 0 || file.position >= file.bytes.size())
        return 0;
    const size_t size = std::min(size_t(count), file.bytes.size() - file.position);
    std::memcpy(into, file.bytes.data() + file.position, size);
    file.position += size;
    return sf_count_t(size);
}

sf_count_t memoryWrite(const void* from, sf_count_t count, void* user)
{
    MemoryFile& file = memoryOf(user);
    if (count <= 0)
        return 0;
    // libsndfile is C: no exception may pass through it, so running out is a short write.
    try {
        const size_t end = file.position + size_t(count);
        if (end > file.bytes.size())
            file.bytes.resize(end);
        std::memcpy(file.bytes.data() + file.position, from, size_t(count));
        file.position = end;
        return count;
    } catch (const std::exception&) {
        file.outOfMemory = true;
        return 0;
    }
}

sf_count_t memoryTell(void* user) { return sf_count_t(memoryOf(user).position); }

SF_VIRTUAL_IO memoryIo = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};

// A seekable descriptor that libsndfile reads through its virtual I/O from where the file was
// found, by pread, so the descriptor stays ours: sf_open_fd closes it when it cannot open the
// file, whatever it is asked.
struct DescriptorFile {
    int descriptor = -1;
    off_t start = 0;
    sf_count_t position = 0;
};

DescriptorFile& descriptorOf(void* user) { return *static_cast<DescriptorFile*>(user); }

sf_count_t descriptorLength(void* user)
{
    const DescriptorFile& file = descriptorOf(user);
    struct stat status;
    if (fstat(file.descriptor, &status) != 0 || status.st_size < file.start)
        return 0;
    return sf_count_t(status.st_size - file.start);
}

sf_count_t descriptorSeek(sf_count_t offset, int whence, void* user)
{
    DescriptorFile& file = descriptorOf(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file.position
                                                 : descriptorLength(user);
    if (offset < -base || offset > SF_COUNT_MAX - base - file.start)
        return -1;
    file.position = base + offset;
    return file.position;
}

sf_count_t descriptorRead(void* into, sf_count_t count, void* user)
{
    DescriptorFile& file = descriptorOf(user);
    const ssize_t have = count <= 0 ? 0
                                    : readFull(file.descriptor, static_cast<char*>(into),
                                               size_t(count), file.start + file.position);
    if (have <= 0)
        return 0;
    file.position += have;
    return have;
}

sf_count_t descriptorWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t descriptorTell(void* user) { return descriptorOf(user).position; }

SF_VIRTUAL_IO descriptorIo = {descriptorLength, descriptorSeek, descriptorRead, descriptorWrite,
                              descriptorTell};

// Closes the libsndfile handle however a function leaves.
struct SoundFile {
    SNDFILE* handle = nullptr;
    ~SoundFile()
    {
        if (handle)
            sf_close(handle);
    }
};

// Reads up to count bytes at offset of the file libsndfile reads; the count read.
using ReadAt = std::function<size_t(uint64_t offset, char* into, size_t count)>;

uint64_t littleEndian(const char* bytes, size_t size)
{
    uint64_t value = 0;
    for (size_t b = 0; b < size; ++b)
        value |= uint64_t(static_cast<unsigned char>(bytes[b])) << (8 * b);
    return value;
}

// Checks the data chunk against the bytes there are, which libsndfile does not: a file cut
// short, or one whose samples end within a frame, is refused as a truncated .npy is. frames is
// the count the chunk holds, or 0 when the samples are coded (ADPCM and the like) or the chunk
// gives no length (a stream written without seeking back). True for a file that is not RIFF.
bool checkDataChunk(const ReadAt& readAt, uint64_t length, bool plainSamples, uint64_t& frames,
                    std::string& reason)
{
    frames = 0;
    char head[12];
    if (readAt(0, head, 12) < 12)
        return true;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", 4) != 0)
        return true;
    uint64_t offset = 12, longDataSize = 0, blockAlign = 0;
    char chunk[24];
    while (offset + 8 <= length && readAt(offset, chunk, 8) == 8) {
        const uint64_t size = littleEndian(chunk + 4, 4);
        const std::string_view id(chunk, 4);
        if (id == "ds64" && size >= 16 && readAt(offset + 8, chunk + 8, 16) == 16)
            longDataSize = littleEndian(chunk + 16, 8);
        else if (id == "fmt " && size >= 14 && readAt(offset + 8, chunk + 8, 14) == 14)
            blockAlign = littleEndian(chunk + 20, 2);
        if (id == "data") {
            const uint64_t present = length - (offset + 8);
            const bool unsized = size == 0xffffffffu && !rf64;
            const uint64_t claimed = unsized                  ? present
                                     : rf64 && size == 0xffffffffu ? longDataSize
                                                                   : size;
            if (present < claimed) {
                reason = "truncated: the data chunk claims " + std::to_string(claimed) +
                         " bytes, the file holds " + std::to_string(present) + " of them";
                return false;
            }
            if (plainSamples && blockAlign > 0 && claimed % blockAlign != 0) {
                reason = "truncated: the data chunk's " + std::to_string(claimed) +
                         " bytes end within a frame of " + std::to_string(blockAlign) + " bytes";
                return false;
            }
            if (plainSamples && blockAlign > 0 && !unsized)
                frames = claimed / blockAlign;
            return true;
        }
        offset += 8 + size + (size & 1);
    }
    return true;
}

bool isWav(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

SampleFormat sampleFormatOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: return SampleFormat::pcmU8;
    case SF_FORMAT_PCM_16: return SampleFormat::pcm16;
    case SF_FORMAT_PCM_24: return SampleFormat::pcm24;
    case SF_FORMAT_PCM_32: return SampleFormat::pcm32;
    case SF_FORMAT_FLOAT: return SampleFormat::float32;
    case SF_FORMAT_DOUBLE: return SampleFormat::float64;
    default: return SampleFormat::other;
    }
}

bool readWavUnguarded(int descriptor, Matrix& matrix, std::string& reason)
{
    SF_INFO info = {};
    SoundFile file;
    MemoryFile memory;
    DescriptorFile seekable{descriptor, lseek(descriptor, 0, SEEK_CUR)};
    if (seekable.start >= 0) {
        file.handle = sf_open_virtual(&descriptorIo, SFM_READ, &info, &seekable);
    } else {
        // libsndfile seeks about a WAV file's chunks, which a pipe cannot do.
        const auto keep = [&](std::string_view piece) {
            memory.bytes.append(piece);
            return true;
        };
        if (!readInPieces(descriptor, keep, reason))
            return false;
        file.handle = sf_open_virtual(&memoryIo, SFM_READ, &info, &memory);
    }
    if (!file.handle) {
        reason = std::string("not a WAV file libsndfile can read: ") + sf_strerror(nullptr);
        return false;
    }
    if (!isWav(info.format)) {
        reason = "not a WAV file: libsndfile reads it as another sound format";
        return false;
    }
    if (info.channels < 1) {
        reason = "not a WAV file libsndfile can read: it has no channels";
        return false;
    }
    sf_command(file.handle, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const SampleFormat sampleFormat = sampleFormatOf(info.format);
    const ReadAt readAt = [&](uint64_t offset, char* into, size_t count) -> size_t {
        if (seekable.start < 0) {
            if (offset >= memory.bytes.size())
                return 0;
            const size_t size = std::min<uint64_t>(count, memory.bytes.size() - offset);
            std::memcpy(into, memory.bytes.data() + offset, size);
            return size;
        }
        const ssize_t got = readFull(descriptor, into, count, seekable.start + off_t(offset));
        return got < 0 ? 0 : size_t(got);
    };
    const uint64_t fileLength = seekable.start >= 0 ? uint64_t(descriptorLength(&seekable))
                                                    : uint64_t(memory.bytes.size());
    uint64_t claimedFrames = 0;
    if (!checkDataChunk(readAt, fileLength, sampleFormat != SampleFormat::other, claimedFrames,
                        reason))
        return false;

    // Frames as they come, interleaved; the header's frame count is not trusted for memory.
    const size_t channels = size_t(info.channels);
    const size_t framesPerBlock = std::max<size_t>(1, valuesPerBlock / channels);
    std::vector<double> interleaved, block(framesPerBlock * channels);
    // A frame count that the file's length can hold (a sample takes a byte at least, or half of
    // one in the ADPCM forms) is room to make at once.
    if (info.frames > 0 && uint64_t(info.frames) <= 2 * fileLength / channels)
        interleaved.reserve(size_t(info.frames) * channels);
    for (;;) {
        const sf_count_t frames =
            sf_readf_double(file.handle, block.data(), sf_count_t(framesPerBlock));
        if (frames <= 0)
            break;
        interleaved.insert(interleaved.end(), block.begin(),
                           block.begin() + ptrdiff_t(size_t(frames) * channels));
    }
    if (sf_error(file.handle) != SF_ERR_NO_ERROR) {
        reason = std::string("cannot read the samples: ") + sf_strerror(file.handle);
        return false;
    }
    block = {};
    const size_t rows = interleaved.size() / channels;
    if (claimedFrames > 0 && rows != claimedFrames) {
        reason = "cannot read the samples: " + std::to_string(rows) + " of the " +
                 std::to_string(claimedFrames) + " frames the data chunk holds were read";
        return false;
    }
    matrix = Matrix();
    matrix.re.resize(rows * channels);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < channels; ++j)
            matrix.re[j * rows + i] = interleaved[i * channels + j];
    matrix.rows = rows;
    matrix.columns = channels;
    matrix.layout.sampleRate = info.samplerate;
    matrix.layout.sampleFormat = sampleFormat;
    return true;
}

// How a result's samples are stored: libsndfile's subtype, for integer PCM the bits of a sample
// (0 for float), and the bytes a sample takes.
struct Coding {
    SampleFormat format;
    int subtype;
    int bits;
    int bytes;
    const char* name;
};
constexpr Coding codings[] = {
    {SampleFormat::pcm16, SF_FORMAT_PCM_16, 16, 2, "16-bit PCM"},
    {SampleFormat::pcm24, SF_FORMAT_PCM_24, 24, 3, "24-bit PCM"},
    {SampleFormat::pcm32, SF_FORMAT_PCM_32, 32, 4, "32-bit PCM"},
    {SampleFormat::float32, SF_FORMAT_FLOAT, 0, 4, "32-bit float"},
    {SampleFormat::float64, SF_FORMAT_DOUBLE, 0, 8, "64-bit float"},
};

// The coding a result is written in: the layout's, or 64-bit float for data that did not come
// from a WAV file or came in a coding no result is written in.
const Coding& codingOf(SampleFormat format)
{
    for (const Coding& coding : codings)
        if (coding.format == format)
            return coding;
    return codings[std::size(codings) - 1];
}

// The integer sample the reader reads as x: x·2^(bits-1), rounded to the nearest integer (half
// way to even), clipped to full scale. Counts a clipped sample; false for NaN.
bool integerSample(double x, int bits, int32_t& sample, size_t& clipped)
{
    if (std::isnan(x))
        return false;
    const double top = std::ldexp(1.0, bits - 1);
    const double scaled = std::nearbyint(x * top);
    double k = scaled;
    if (scaled > top - 1)
        k = top - 1;
    else if (scaled < -top)
        k = -top;
    clipped += k != scaled;
    // libsndfile takes a sample of fewer than 32 bits from the high bits of an int.
    sample = int32_t(uint32_t(int64_t(k)) << (32 - bits));
    return true;
}

// One block of interleaved frames written in the sample type; false with why in failure.
template <typename Sample>
bool writeFrames(SNDFILE* handle, std::vector<Sample>& block, size_t frames, std::string& failure)
{
    sf_count_t written;
    if constexpr (std::is_same_v<Sample, double>)
        written = sf_writef_double(handle, block.data(), sf_count_t(frames));
    else if constexpr (std::is_same_v<Sample, float>)
        written = sf_writef_float(handle, block.data(), sf_count_t(frames));
    else
        written = sf_writef_int(handle, block.data(), sf_count_t(frames));
    if (written == sf_count_t(frames))
        return true;
    failure = std::string("cannot write WAV: ") + sf_strerror(handle);
    return false;
}

// The samples, in blocks of frames, converted to the coding and written. Returns false with
// why in failure; clipped and overflowed count the samples that the coding could not hold.
template <typename Sample>
bool writeSamples(SNDFILE* handle, const Coding& coding, const double* re, size_t rows,
                  size_t columns, size_t& clipped, size_t& overflowed, std::string& failure)
{
    const size_t framesPerBlock = std::max<size_t>(1, valuesPerBlock / columns);
    std::vector<Sample> block(framesPerBlock * columns);
    for (size_t first = 0; first < rows; first += framesPerBlock) {
        const size_t frames = std::min(framesPerBlock, rows - first);
        for (size_t i = 0; i < frames; ++i)
            for (size_t j = 0; j < columns; ++j) {
                const double x = re[j * rows + first + i];
                Sample& sample = block[i * columns + j];
                if constexpr (std::is_same_v<Sample, int32_t>) {
                    if (!integerSample(x, coding.bits, sample, clipped)) {
                        failure = "the result has NaN at row " + std::to_string(first + i + 1) +
                                  ", column " + std::to_string(j + 1) + ", which " + coding.name +
                                  " cannot hold (float and double samples can)";
                        return false;
                    }
                } else {
                    sample = Sample(x);
                    overflowed += std::isinf(sample) && std::isfinite(x);
                }
            }
        if (!writeFrames(handle, block, frames, failure))
            return false;
    }
    return true;
}

bool writeWavUnguarded(const double* re, size_t rows, size_t columns, int sampleRate,
                       const Coding& coding, const ByteSink& sink, std::string& reason)
{
    MemoryFile memory;
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = int(columns);
    info.format = SF_FORMAT_WAV | coding.subtype;
    memory.bytes.reserve(rows * columns * size_t(coding.bytes) + 256);
    SoundFile file;
    file.handle = sf_open_virtual(&memoryIo, SFM_WRITE, &info, &memory);
    if (!file.handle) {
        reason = std::string("cannot write WAV: ") + sf_strerror(nullptr);
        return false;
    }
    // A PEAK chunk would only repeat what the samples say.
    sf_command(file.handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    std::string failure;
    size_t clipped = 0, overflowed = 0;
    bool done;
    if (coding.bits > 0)
        done = writeSamples<int32_t>(file.handle, coding, re, rows, columns, clipped, overflowed,
                                     failure);
    else if (coding.subtype == SF_FORMAT_FLOAT)
        done = writeSamples<float>(file.handle, coding, re, rows, columns, clipped, overflowed,
                                   failure);
    else
        done = writeSamples<double>(file.handle, coding, re, rows, columns, clipped, overflowed,
                                    failure);
    const int status = sf_close(file.handle);
    file.handle = nullptr;
    if (memory.outOfMemory)
        throw std::bad_alloc();
    if (done && status != SF_ERR_NO_ERROR) {
        done = false;
        failure = std::string("cannot write WAV: ") + sf_error_number(status);
    }
    if (!done) {
        reason = failure;
        return false;
    }
    const std::string_view bytes = memory.bytes;
    for (size_t first = 0; first < bytes.size(); first += size_t(1) << 16)
        if (!sink(bytes.substr(first, size_t(1) << 16))) {
            reason.clear();
            return false;
        }
    const size_t samples = rows * columns;
    if (clipped > 0)
        reason = "warning: " + std::to_string(clipped) + " of " + std::to_string(samples) +
                 " samples were beyond the full scale of " + coding.name + " and were clipped";
    if (overflowed > 0)
        reason = "warning: " + std::to_string(overflowed) + " of " + std::to_string(samples) +
                 " samples were beyond the range of 32-bit float and were written as Inf";
    return true;
}
} // namespace

bool readWav(int descriptor, Matrix& matrix, ReadFailure& failure)
{
    return readWavUnguarded(descriptor, matrix, failure.message);
}

bool wavWritable(bool isComplex, size_t rows, size_t columns, std::string& reason)
{
    if (isComplex)
        reason = "a complex result cannot be written as WAV";
    else if (columns == 0)
        reason = "a WAV file needs at least one channel; the result has no columns";
    else if (columns > mostChannels)
        reason = "a WAV file holds at most " + std::to_string(mostChannels) +
                 " channels; the result has " + std::to_string(columns) + " columns";
    else if (rows > mostSampleBytes / sizeof(double) / columns)
        reason = "the result is too large for a WAV file, which holds at most 4 GiB of samples";
    else
        return true;
    return false;
}

bool writeWav(const double* re, const double* im, size_t rows, size_t columns,
              const FileLayout& layout, const ByteSink& sink, std::string& reason)
{
    if (!wavWritable(im != nullptr, rows, columns, reason))
        return false;
    const Coding& coding = codingOf(layout.sampleFormat);
    if (layout.sampleRate <= 0) {
        reason = "a WAV result needs a sample rate, and the data did not come with one";
        return false;
    }
    if (uint64_t(layout.sampleRate) * columns * uint64_t(coding.bytes) > 0xffffffffu) {
        reason = "a WAV file cannot hold " + std::to_string(columns) +
                 (columns == 1 ? " channel of " : " channels of ") +
                 coding.name + " at " + std::to_string(layout.sampleRate) +
                 " Hz: its header counts at most 4 GiB a second";
        return false;
    }
    return guardMemory([&] { return writeWavUnguarded(re, rows, columns, layout.sampleRate, coding,
                                                      sink, reason); },
                       [&] {
                           reason = "not enough memory to write WAV";
                           return false;
                       });
}
