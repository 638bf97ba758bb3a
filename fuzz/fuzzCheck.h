// How a harness reports a broken expectation: a message naming it, then abort, which libFuzzer
// records as a crash together with the input that caused it.
#ifndef TARQUEN_FUZZ_FUZZCHECK_H
#define TARQUEN_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fault(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what)
{
    if (!condition)
        fault(what);
}

#endif
