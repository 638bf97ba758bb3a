// Every allocation the test program makes, through operator new or malloc, counted.
#ifndef TARQUEN_TESTS_ALLOCATIONCOUNT_H
#define TARQUEN_TESTS_ALLOCATIONCOUNT_H

#include <cstddef>

// The allocations made so far, from any thread.
std::size_t allocations();
// Whether they are counted: not where a sanitizer's allocator takes malloc's place.
bool allocationCounted();

#endif
