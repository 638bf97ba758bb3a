#include "krLargePlanes.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t pageBytes = 4096;
constexpr size_t hugePageBytes = size_t(2) << 20;

// Where a mapped plane starts: the real plane at the start of its mapping, the imaginary plane
// half a page in. A kernel that writes both planes of a large result at every sample runs two
// store streams through the cache, and two streams at the same offset within their pages
// slowed a call by up to 1.8 times, depending on where the pages happened to fall.
size_t planeOffset(bool imaginary) { return imaginary ? pageBytes / 2 : 0; }

size_t mappingBytes(size_t bytes, bool imaginary)
{
    return (planeOffset(imaginary) + bytes + pageBytes - 1) & ~(pageBytes - 1);
}

// A mapping of its own, aligned to 2 MiB and advised to use transparent huge pages: fresh from
// the kernel it is already zero, and filling it takes one page fault for every 2 MiB rather
// than for every 4 KiB (measured here on an 8 MiB plane: 6.2 ms of writing with 4 KiB faults,
// 1.0 ms with huge pages, 0.8 ms into memory already touched). Left to malloc, a large block
// is mapped at an arbitrary 2 MiB phase, or, once the C library has raised its mapping
// threshold, carved from the heap, so the speed of a call would change with the allocation
// history. The advice is only advice: where the kernel declines, only speed changes.
char* mapAligned(size_t length)
{
    void* reserved = mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED)
        return nullptr;
    const uintptr_t start = uintptr_t(reserved);
    const uintptr_t aligned = (start + hugePageBytes - 1) & ~uintptr_t(hugePageBytes - 1);
    if (aligned > start)
        munmap(reserved, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + length), start + hugePageBytes - aligned);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

// The mappings this thread gave back most recently, kept for reuse: a host that makes a
// result of the same shape call after call then clears memory already in place (0.3 ms for
// 8 MiB) instead of taking fresh pages from the operating system (1 to 6 ms). What is kept is
// bounded, and given back when the thread ends; a plane given back later still (by a thread's
// last destructors) is unmapped at once.
thread_local bool mappingsClosed = false;

class RecentMappings {
public:
    ~RecentMappings()
    {
        for (size_t i = 0; i < count_; ++i)
            munmap(kept_[i].base, kept_[i].length);
        mappingsClosed = true;
    }

    // The newest kept mapping of exactly `length` bytes, taken out of the cache, or null.
    char* take(size_t length)
    {
        for (size_t i = count_; i-- > 0;)
            if (kept_[i].length == length) {
                char* base = kept_[i].base;
                remove(i);
                return base;
            }
        return nullptr;
    }

    void keep(char* base, size_t length)
    {
        if (length > maxKeptBytes) {
            munmap(base, length);
            return;
        }
        // Oldest first out: the cache is kept in the order its mappings came back.
        while (count_ == maxKept || keptBytes_ + length > maxKeptBytes) {
            munmap(kept_[0].base, kept_[0].length);
            remove(0);
        }
        kept_[count_++] = {base, length};
        keptBytes_ += length;
    }

private:
    void remove(size_t i)
    {
        keptBytes_ -= kept_[i].length;
        for (; i + 1 < count_; ++i)
            kept_[i] = kept_[i + 1];
        --count_;
    }

    struct Mapping {
        char* base;
        size_t length;
    };
    static constexpr size_t maxKept = 4;
    static constexpr size_t maxKeptBytes = size_t(256) << 20;
    Mapping kept_[maxKept] = {};
    size_t count_ = 0;
    size_t keptBytes_ = 0;
};

thread_local RecentMappings recentMappings;

} // namespace

double* mapLargePlane(size_t bytes, bool imaginary)
{
    const size_t length = mappingBytes(bytes, imaginary);
    char* base = mappingsClosed ? nullptr : recentMappings.take(length);
    if (base)
        std::memset(base + planeOffset(imaginary), 0, bytes);
    else
        base = mapAligned(length);
    return base ? reinterpret_cast<double*>(base + planeOffset(imaginary)) : nullptr;
}

void unmapLargePlane(double* plane, size_t bytes, bool imaginary)
{
    char* base = reinterpret_cast<char*>(plane) - planeOffset(imaginary);
    if (mappingsClosed)
        munmap(base, mappingBytes(bytes, imaginary));
    else
        recentMappings.keep(base, mappingBytes(bytes, imaginary));
}
