/*
 * Keeps a stack of scopes for each thread, linked through outer with innermost as its top. Blocks
 * and arrays linked while a scope is on top go onto that scope's lists, and a raised error copies
 * its text there before jumping to its trap. The jump leaves the scope on top, so krScopeLeave is
 * still needed after an error, just as after a normal return.
 */
#include "krScope.h"

#include <cstdio>
#include <cstdlib>

#include "krRecords.h"

namespace {
thread_local krScope* innermost = nullptr;

void copyText(char* to, size_t capacity, const char* from)
{
    std::snprintf(to, capacity, "%s", from ? from : "");
}
} // namespace

extern "C" void krScopeEnter(krScope* scope)
{
    // The trap is not set here: the caller has to call setjmp on it before anything can raise.
    scope->outer = innermost;
    scope->blocks = nullptr;
    scope->arrays = nullptr;
    scope->identifier[0] = '\0';
    scope->message[0] = '\0';
    innermost = scope;
}

extern "C" void krScopeLeave(krScope* scope)
{
    if (innermost == scope)
        innermost = scope->outer;
}

extern "C" bool krScopeIsOpen(void) { return innermost != nullptr; }

extern "C" void krScopeRaise(const char* identifier, const char* message)
{
    krScope* scope = innermost;
    if (!scope) {
        std::fprintf(stderr, "error raised outside a module call: %s: %s\n",
                     identifier ? identifier : "", message ? message : "");
        std::abort();
    }
    copyText(scope->identifier, sizeof scope->identifier, identifier);
    copyText(scope->message, sizeof scope->message, message);
    std::longjmp(scope->trap, 1);
}

extern "C" size_t krScopeReleaseBlocks(krScope* scope)
{
    size_t count = 0;
    while (krBlock* block = scope->blocks) {
        krReleaseBlock(block);
        ++count;
    }
    return count;
}

extern "C" size_t krScopeReleaseArrays(krScope* scope, krArray* const keep[], size_t keepCount)
{
    // Kept arrays come off the list first, because the loop below destroys whatever is left on it.
    // Unlinking clears an array's scope, so one listed twice is skipped the second time.
    for (size_t i = 0; i < keepCount; ++i)
        if (keep[i] && keep[i]->scope == scope)
            krScopeUnlinkArray(keep[i]);
    size_t count = 0;
    // Reads the head afresh on each pass, so krDestroyArrayRecord has to unlink the array for the
    // loop to end.
    while (krArray* array = scope->arrays) {
        krDestroyArrayRecord(array);
        ++count;
    }
    return count;
}

namespace {
// Arrays and blocks are both kept in doubly linked lists headed in their scope.
template <typename Record>
void linkRecord(Record* record, Record* krScope::*head)
{
    krScope* scope = innermost;
    record->scope = scope;
    record->prev = nullptr;
    record->next = nullptr;
    if (!scope)
        return;
    record->next = scope->*head;
    if (scope->*head)
        (scope->*head)->prev = record;
    scope->*head = record;
}

template <typename Record>
void unlinkRecord(Record* record, Record* krScope::*head)
{
    // A null scope means the record is on no list, so a second unlink changes nothing.
    if (krScope* scope = record->scope) {
        // A record without a predecessor is the head, so the scope's own pointer has to move on.
        if (record->prev)
            record->prev->next = record->next;
        else
            scope->*head = record->next;
        if (record->next)
            record->next->prev = record->prev;
    }
    record->scope = nullptr;
    record->prev = nullptr;
    record->next = nullptr;
}
} // namespace

void krScopeLinkArray(krArray* array) { linkRecord(array, &krScope::arrays); }
void krScopeUnlinkArray(krArray* array) { unlinkRecord(array, &krScope::arrays); }
void krScopeLinkBlock(krBlock* block) { linkRecord(block, &krScope::blocks); }
void krScopeUnlinkBlock(krBlock* block) { unlinkRecord(block, &krScope::blocks); }
