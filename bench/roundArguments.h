// The command line a benchmark hands Google Benchmark: the caller's arguments and, unless they
// say otherwise, several rounds, each case once per round in random order, so that a slow spell
// of the machine falls on every case alike.
#ifndef TARQUEN_BENCH_ROUNDARGUMENTS_H
#define TARQUEN_BENCH_ROUNDARGUMENTS_H

#include <string>
#include <vector>

class RoundArguments {
public:
    RoundArguments(int argc, char** argv, int rounds);
    int* count() { return &count_; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> added_;
    std::vector<char*> pointers_;
    int count_;
};

#endif
