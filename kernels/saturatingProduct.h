#ifndef TARQUEN_KERNELS_SATURATINGPRODUCT_H
#define TARQUEN_KERNELS_SATURATINGPRODUCT_H

#include <cstddef>
#include <cstdint>

// a·b, or SIZE_MAX when that does not fit: a block size that overflowed must reach the allocator
// as a request it cannot meet, never as a small count that the kernel would then overrun. Static,
// so that the copies in kernels built for different instruction sets stay apart.
static inline size_t saturatingProduct(size_t a, size_t b)
{
    size_t product;
    return __builtin_mul_overflow(a, b, &product) ? SIZE_MAX : product;
}

#endif
