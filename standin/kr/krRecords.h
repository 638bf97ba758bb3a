// What libkr keeps for each array and each block.
#ifndef TARQUEN_STANDIN_KRRECORDS_H
#define TARQUEN_STANDIN_KRRECORDS_H

#include <cstddef>
#include <cstdint>

struct krScope;

struct krArray {
    size_t m;
    size_t n;
    double* pr;
    double* pi; // null for a real array
    bool borrowed; // the planes belong to the caller: destroying frees the record alone
    krScope* scope; // the call that made it, until it is handed out
    krArray* prev;
    krArray* next;
};

// Placed in front of the memory krCalloc hands out; 32 bytes keep that memory 16-byte aligned.
struct alignas(16) krBlock {
    krScope* scope; // null when allocated outside any call
    krBlock* prev;
    krBlock* next;
    uint64_t tag;   // krBlockTag while live; cleared on release so a second krFree is caught
};

constexpr uint64_t krBlockTag = 0x6b72426c6f636b21u;

void krDestroyArrayRecord(krArray* array);
// Records a new array in the innermost scope and among this thread's live arrays.
void krRecordArrayMade(krArray* array);
void krReleaseBlock(krBlock* block);

#endif
