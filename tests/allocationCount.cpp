// The program's operator new and malloc replaced by ones that count each call and hand it on to
// glibc's allocator (operator new through malloc, so each is counted once).
#include "allocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Atomic because several threads may allocate at once, and constant-initialized, so allocations
// made by static constructors are counted too.
std::atomic<std::size_t> counted{0};
}

std::size_t allocations()
{
    return counted.load();
}

#ifndef TARQUEN_SANITIZED

extern "C" {
// glibc's own entry points: calling std::malloc from the malloc below would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size)
{
    ++counted;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++counted;
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    // Counts one call even when the block grows in place.
    ++counted;
    return __libc_realloc(p, size);
}

int posix_memalign(void** p, std::size_t alignment, std::size_t size)
{
    ++counted;
    *p = __libc_memalign(alignment, size);
    return *p ? 0 : 12; // ENOMEM
}
}

void* operator new(std::size_t size)
{
    // A size of 0 becomes 1, since malloc(0) may return null, which would be taken for a failure.
    // The malloc above does the counting.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    void* p = nullptr;
    // Counted inside posix_memalign, so nothing is added here.
    if (posix_memalign(&p, static_cast<std::size_t>(alignment), size ? size : 1) != 0)
        throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void operator delete(void* p) noexcept
{
    // free is not replaced: the blocks come from glibc's allocator, so its free takes them back.
    // Releases are not counted.
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    // Memory from __libc_memalign also goes back through plain free, so the alignment is not
    // needed.
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

#endif
