/*
 * Serves zero-filled blocks, each behind a krBlock header that the scope links and whose tag
 * krFree checks before releasing. It also counts the allocations requested during calls and picks
 * the one to fail; krCalloc asks krInjectedFailureIsDue before allocating and reports failures
 * through krFailAllocation. The counters belong to the calling thread.
 */
#include <cstdio>
#include <cstdlib>

#include "krOutOfMemory.h"
#include "krRecords.h"
#include "krScope.h"

namespace {
thread_local size_t liveBlocks = 0;
thread_local size_t callAllocations = 0;
// Allocations still to serve before the injected failure, while one is set.
thread_local bool failureSet = false;
thread_local size_t allocationsBeforeFailure = 0;
} // namespace

bool krInjectedFailureIsDue()
{
    if (!krScopeIsOpen())
        return false;
    ++callAllocations;
    if (!failureSet)
        return false;
    // After krFailAllocationAfter(2), two requests are served as the count falls to 0, and the
    // third finds 0 and fails.
    if (allocationsBeforeFailure > 0) {
        --allocationsBeforeFailure;
        return false;
    }
    failureSet = false;
    return true;
}

extern "C" void krFailAllocationAfter(size_t successfulAllocations)
{
    failureSet = true;
    allocationsBeforeFailure = successfulAllocations;
}

extern "C" void krCancelAllocationFailure(void) { failureSet = false; }

extern "C" size_t krCallAllocationCount(void) { return callAllocations; }

void krFailAllocation()
{
    if (krScopeIsOpen())
        krScopeRaise(krOutOfMemoryIdentifier, krOutOfMemoryMessage);
}

void krReleaseBlock(krBlock* block)
{
    krScopeUnlinkBlock(block);
    block->tag = 0;
    --liveBlocks;
    std::free(block);
}

extern "C" void* krCalloc(size_t count, size_t size)
{
    size_t bytes = 0;
    // The injected check stands first so that a request is counted even when its size overflows.
    // Adding the header means a zero-byte request still allocates something and gets a non-null
    // pointer.
    if (krInjectedFailureIsDue() || __builtin_mul_overflow(count, size, &bytes) ||
        __builtin_add_overflow(bytes, sizeof(krBlock), &bytes)) {
        krFailAllocation();
        return nullptr;
    }
    auto* block = static_cast<krBlock*>(std::calloc(1, bytes));
    if (!block) {
        krFailAllocation();
        return nullptr;
    }
    block->tag = krBlockTag;
    krScopeLinkBlock(block);
    ++liveBlocks;
    return block + 1;
}

extern "C" void krFree(void* memory)
{
    if (!memory)
        return;
    krBlock* block = static_cast<krBlock*>(memory) - 1;
    if (block->tag != krBlockTag) {
        std::fprintf(stderr, "krFree: %p is not a live block from krCalloc\n", memory);
        std::abort();
    }
    krReleaseBlock(block);
}

extern "C" size_t krLiveBlockCount(void) { return liveBlocks; }
