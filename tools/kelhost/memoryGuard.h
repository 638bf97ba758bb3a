// Running out of memory as a failure to report, never an abort.
#ifndef TARQUEN_TOOLS_KELHOST_MEMORYGUARD_H
#define TARQUEN_TOOLS_KELHOST_MEMORYGUARD_H

#include <new>
#include <stdexcept>

#include "matrix.h"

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

// Runs a format's reader, read(reason), which may run out of memory: then failure says so.
// matrix is left empty whenever the reader fails.
template <typename Reader>
bool readGuarded(const Reader& read, Matrix& matrix, ReadFailure& failure)
{
    matrix = Matrix();
    const bool done = guardMemory([&] { return read(failure.message); },
                                  [&] {
                                      failure.message = "not enough memory to read it";
                                      return false;
                                  });
    if (!done)
        matrix = Matrix();
    return done;
}

#endif
