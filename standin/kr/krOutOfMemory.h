#ifndef TARQUEN_STANDIN_KROUTOFMEMORY_H
#define TARQUEN_STANDIN_KROUTOFMEMORY_H

constexpr const char* krOutOfMemoryIdentifier = "kr:outOfMemory";
constexpr const char* krOutOfMemoryMessage = "Out of memory: the requested block could not be allocated.";

// Inside a call, raises the host's out-of-memory error; outside one, returns so that the
// allocator can give NULL to the program that asked.
void krFailAllocation();

// Counts an allocation requested during a call and tells whether it is the one chosen by
// krFailAllocationAfter to fail.
bool krInjectedFailureIsDue();

#endif
