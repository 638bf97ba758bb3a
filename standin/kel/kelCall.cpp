// Loading a module and calling it. A raised error returns here by longjmp rather than by a C++
// exception: the interface is C, and a module built by any compiler, in any language, or
// without unwind tables must still be able to raise. The price is that a module's frames may
// hold nothing that needs clean-up, since they are abandoned, not unwound; everything the call
// made is instead recorded in its scope and released from here.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../include/kelHostApi.h"
#include "../kr/krScope.h"

using kelEntry = void (*)(int, krArray*[], int, const krArray*[]);

struct kelModule {
    void* library;
    kelEntry entry;
};

extern "C" kelModule* kelOpenModule(const char* path, char* reason, size_t reasonCapacity)
{
    auto fail = [&](const char* what, const char* detail) -> kelModule* {
        if (reason && reasonCapacity)
            std::snprintf(reason, reasonCapacity, "%s: %s", what, detail ? detail : "");
        return nullptr;
    };
    if (!path || !*path)
        return fail("cannot load module", "no path given");
    // dlopen searches the library path for a bare name; a path here always names a file.
    char local[4096];
    if (!std::strchr(path, '/')) {
        if (std::snprintf(local, sizeof local, "./%s", path) >= int(sizeof local))
            return fail("cannot load module", "path too long");
        path = local;
    }
    // dlopen reads whatever it is given: a FIFO would hold it until a writer came.
    struct stat status;
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode))
        return fail("cannot load module", "not a regular file");
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return fail("cannot load module", dlerror());
    auto entry = reinterpret_cast<kelEntry>(dlsym(library, "kelFunction"));
    if (!entry) {
        dlclose(library);
        return fail(path, "the library has no kelFunction");
    }
    auto* module = static_cast<kelModule*>(std::calloc(1, sizeof(kelModule)));
    if (!module) {
        dlclose(library);
        return fail(path, "out of memory");
    }
    module->library = library;
    module->entry = entry;
    return module;
}

extern "C" void kelCloseModule(kelModule* module)
{
    if (!module)
        return;
    dlclose(module->library);
    std::free(module);
}

namespace {
void clearSlots(krArray* results[], size_t slots)
{
    for (size_t i = 0; i < slots; ++i)
        results[i] = nullptr;
}

krArray* copyOf(const krArray* array)
{
    const size_t m = krGetM(array), n = krGetN(array);
    krArray* copy = krCreateDoubleMatrix_730(m, n, krIsComplex(array) ? 1 : 0);
    if (m && n) {
        std::memcpy(krGetPr(copy), krGetPr(array), m * n * sizeof(double));
        if (krIsComplex(array))
            std::memcpy(krGetPi(copy), krGetPi(array), m * n * sizeof(double));
    }
    return copy;
}

// Each result slot must hold an array the caller alone may own. An argument stored there belongs
// to the caller already (and may be borrowed memory), and an array stored in an earlier slot too
// would be destroyed twice, so such a slot gets a copy made in the call's scope.
void copyArraysHandedBackTwice(krArray* results[], size_t slots, int argumentCount,
                               const krArray* arguments[])
{
    for (size_t i = 0; i < slots; ++i) {
        if (!results[i])
            continue;
        bool repeated = false;
        for (int k = 0; k < argumentCount && !repeated; ++k)
            repeated = results[i] == arguments[k];
        for (size_t k = 0; k < i && !repeated; ++k)
            repeated = results[i] == results[k];
        if (repeated)
            results[i] = copyOf(results[i]);
    }
}
} // namespace

extern "C" bool kelCall(const kelModule* module, int resultCount, krArray* results[],
                        int argumentCount, const krArray* arguments[], kelOutcome* outcome)
{
    const size_t slots = resultCount > 1 ? size_t(resultCount) : 1;
    clearSlots(results, slots);
    *outcome = kelOutcome{};
    if (!module) { // a closed or never opened module: nothing to call
        outcome->failed = true;
        std::snprintf(outcome->identifier, sizeof outcome->identifier, "kel:noModule");
        std::snprintf(outcome->message, sizeof outcome->message, "No module was given to call.");
        return false;
    }

    krScope scope;
    krScopeEnter(&scope);
    if (setjmp(scope.trap) == 0) {
        module->entry(resultCount, results, argumentCount, arguments);
        copyArraysHandedBackTwice(results, slots, argumentCount, arguments);
        krScopeLeave(&scope);
        outcome->leakedBlocks = krScopeReleaseBlocks(&scope);
        outcome->leakedArrays = krScopeReleaseArrays(&scope, results, slots);
        return true;
    }
    krScopeLeave(&scope);
    krScopeReleaseBlocks(&scope);
    krScopeReleaseArrays(&scope, nullptr, 0);
    clearSlots(results, slots);
    outcome->failed = true;
    std::memcpy(outcome->identifier, scope.identifier, sizeof outcome->identifier);
    std::memcpy(outcome->message, scope.message, sizeof outcome->message);
    return false;
}
