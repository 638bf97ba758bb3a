// Every allocation the test program makes, through operator new or malloc, counted.
#ifndef TARQUEN_TESTS_ALLOCATIONCOUNT_H
#define TARQUEN_TESTS_ALLOCATIONCOUNT_H

#include <cstddef>

// The allocations made so far, from any thread; always 0 in a sanitized build, where the
// sanitizer's allocator takes malloc's place.
std::size_t allocations();

#endif
