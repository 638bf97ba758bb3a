#include "krLargePlanes.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "../include/kelHostApi.h"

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

// Bytes of every large-plane mapping this process holds, in use or kept.
std::atomic<size_t> mappedBytes{0};

// A mapping of its own, aligned to 2 MiB and advised to use transparent huge pages: fresh from
// the kernel it is already zero, and filling it takes one page fault for every 2 MiB rather
// than for every 4 KiB (measured here on an 8 MiB plane: 6.2 ms of writing with 4 KiB faults,
// 1.0 ms with huge pages, 0.8 ms into memory already touched). Left to malloc, a large block
// is mapped at an arbitrary 2 MiB phase, or, once the C library has raised its mapping
// threshold, carved from the heap, so the speed of a call would change with the allocation
// history. The advice is only advice: where the kernel declines, only speed changes.
char* mapAligned(size_t length)
{
    if (length > SIZE_MAX - hugePageBytes)
        return nullptr;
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
    mappedBytes += length;
    return reinterpret_cast<char*>(aligned);
}

void unmap(char* base, size_t length)
{
    munmap(base, length);
    mappedBytes -= length;
}

// The cache of freed mappings, one for the process: a host that makes a result of the same
// shape call after call then clears memory already in place (0.3 ms for 8 MiB) instead of
// taking fresh pages from the operating system (1 to 6 ms). It holds at most `limit` bytes in
// all, whichever threads gave the mappings back or take them; the oldest go back to the
// operating system first. Plain data with constant initialisers, so it needs no construction
// before its first use and no destruction at exit, when the operating system takes back what
// is still kept.
struct Mapping {
    char* base;
    size_t length;
};

constexpr size_t maxKept = 16;
constexpr const char* limitVariable = "KR_PLANE_CACHE_BYTES";

struct PlaneCache {
    std::mutex lock;
    bool limitSet = false; // false until the first use reads the environment, or a host sets it
    size_t limit = defaultPlaneCacheBytes;
    Mapping kept[maxKept] = {};
    size_t count = 0;
    size_t keptBytes = 0;
};

PlaneCache cache;

// A byte count: digits, then optionally K, M or G (powers of 1024).
bool parseByteCount(const char* text, size_t& bytes)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno)
        return false;
    int shift = 0;
    switch (*end) {
    case 'K': shift = 10; ++end; break;
    case 'M': shift = 20; ++end; break;
    case 'G': shift = 30; ++end; break;
    default: break;
    }
    if (*end || value > (SIZE_MAX >> shift))
        return false;
    bytes = size_t(value) << shift;
    return true;
}

// Called with the lock held.
void readLimitOnce()
{
    if (cache.limitSet)
        return;
    cache.limitSet = true;
    const char* text = std::getenv(limitVariable);
    if (text && !parseByteCount(text, cache.limit))
        std::fprintf(stderr, "libkr: %s=%s is not a byte count (such as 0, 67108864 or 64M); "
                             "keeping at most %zu bytes of freed planes\n",
                     limitVariable, text, cache.limit);
}

void removeKept(size_t i)
{
    cache.keptBytes -= cache.kept[i].length;
    for (; i + 1 < cache.count; ++i)
        cache.kept[i] = cache.kept[i + 1];
    --cache.count;
}

// Takes out of the cache, oldest first, what must go for one more mapping of `room` bytes (at
// most the limit) to fit, or with room 0 for what is kept to fit under the limit; called with
// the lock held, the mappings to be unmapped once it is released.
size_t evictFor(size_t room, Mapping evicted[])
{
    size_t n = 0;
    while (cache.count > 0 && ((room && cache.count == maxKept) ||
                               cache.keptBytes > cache.limit - room)) {
        evicted[n++] = cache.kept[0];
        removeKept(0);
    }
    return n;
}

void unmapAll(const Mapping mappings[], size_t n)
{
    for (size_t i = 0; i < n; ++i)
        unmap(mappings[i].base, mappings[i].length);
}

// The newest kept mapping of exactly `length` bytes, taken out of the cache, or null.
char* takeKept(size_t length)
{
    std::lock_guard<std::mutex> guard(cache.lock);
    for (size_t i = cache.count; i-- > 0;)
        if (cache.kept[i].length == length) {
            char* base = cache.kept[i].base;
            removeKept(i);
            return base;
        }
    return nullptr;
}

void keepOrUnmap(char* base, size_t length)
{
    Mapping evicted[maxKept];
    size_t n = 0;
    bool kept = false;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        readLimitOnce();
        if (length <= cache.limit) {
            n = evictFor(length, evicted);
            cache.kept[cache.count++] = {base, length};
            cache.keptBytes += length;
            kept = true;
        }
    }
    unmapAll(evicted, n);
    if (!kept)
        unmap(base, length);
}

} // namespace

double* mapLargePlane(size_t bytes, bool imaginary)
{
    const size_t length = mappingBytes(bytes, imaginary);
    char* base = takeKept(length);
    if (base)
        std::memset(base + planeOffset(imaginary), 0, bytes);
    else
        base = mapAligned(length);
    return base ? reinterpret_cast<double*>(base + planeOffset(imaginary)) : nullptr;
}

void unmapLargePlane(double* plane, size_t bytes, bool imaginary)
{
    keepOrUnmap(reinterpret_cast<char*>(plane) - planeOffset(imaginary),
                mappingBytes(bytes, imaginary));
}

extern "C" void krSetPlaneCacheLimit(size_t bytes)
{
    Mapping evicted[maxKept];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.limitSet = true;
        cache.limit = bytes;
        n = evictFor(0, evicted);
    }
    unmapAll(evicted, n);
}

extern "C" size_t krPlaneCacheLimit(void)
{
    std::lock_guard<std::mutex> guard(cache.lock);
    readLimitOnce();
    return cache.limit;
}

extern "C" size_t krKeptPlaneBytes(void)
{
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.keptBytes;
}

extern "C" size_t krMappedPlaneBytes(void) { return mappedBytes; }
