/*
 * Builds an argument vector from the caller's own pointers, followed by those default flags whose
 * names begin none of the caller's arguments.
 */
#include "roundArguments.h"

#include <cstring>

RoundArguments::RoundArguments(int argc, char** argv, int rounds)
    : pointers_(argv, argv + argc)
{
    auto given = [&](const char* prefix) {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
                return true;
        return false;
    };
    const std::string defaults[][2] = {
        {"--benchmark_repetitions", "=" + std::to_string(rounds)},
        {"--benchmark_enable_random_interleaving", "=true"},
        {"--benchmark_min_time", "=0.2"}};
    for (const auto& [flag, value] : defaults)
        if (!given(flag.c_str()))
            added_.push_back(flag + value);
    // Pointers are taken only once added_ is complete: growing it could move the strings and leave
    // earlier pointers dangling.
    for (std::string& a : added_)
        pointers_.push_back(a.data());
    count_ = int(pointers_.size());
}
