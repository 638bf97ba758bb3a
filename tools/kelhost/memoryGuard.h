// Running out of memory as a failure to report, never an abort.
#ifndef TARQUEN_TOOLS_KELHOST_MEMORYGUARD_H
#define TARQUEN_TOOLS_KELHOST_MEMORYGUARD_H

#include <new>
#include <stdexcept>

// Returns what step returns, or, when memory runs out on the way (std::bad_alloc, or
// std::length_error for a size past what a container can hold), what outOfMemory returns.
template <typename Step, typename OutOfMemory>
auto guardMemory(const Step& step, const OutOfMemory& outOfMemory) -> decltype(step())
{
    try {
        return step();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return outOfMemory();
}

#endif
