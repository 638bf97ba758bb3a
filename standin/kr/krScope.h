// The dynamic extent of one module call, shared by libkr and libkel. A scope records every block
// and array made while it is the innermost on its thread, and holds the jump point that a raised
// error returns to. Scopes are per thread and nest.
#ifndef TARQUEN_STANDIN_KRSCOPE_H
#define TARQUEN_STANDIN_KRSCOPE_H

#include <csetjmp>
#include <cstddef>

#include "../include/kelHostApi.h"

struct krBlock;

struct krScope {
    krScope* outer;
    krBlock* blocks;
    krArray* arrays;
    std::jmp_buf trap;
    char identifier[kelIdentifierCapacity];
    char message[kelMessageCapacity];
};

extern "C" {

void krScopeEnter(krScope* scope);
void krScopeLeave(krScope* scope);

// Records the error in the innermost scope and jumps to its trap. With no scope open, nothing
// can receive the error: it is printed and the process aborts.
[[noreturn]] void krScopeRaise(const char* identifier, const char* message);

bool krScopeIsOpen(void);

// Frees the blocks still recorded in the scope and returns how many there were.
size_t krScopeReleaseBlocks(krScope* scope);

// Destroys the scope's arrays except those among keep[0..keepCount), which are handed out of
// the scope; returns how many were destroyed.
size_t krScopeReleaseArrays(krScope* scope, krArray* const keep[], size_t keepCount);
}

// Intrusive links between the innermost scope and what it records. Unlinking works from the
// record's own scope, so a record may be released after its scope has stopped being innermost.
void krScopeLinkArray(krArray* array);
void krScopeUnlinkArray(krArray* array);
void krScopeLinkBlock(krBlock* block);
void krScopeUnlinkBlock(krBlock* block);

#endif
