// Calling a module through the stand-in host, as a host program does.
#ifndef TARQUEN_TESTS_HOSTSUPPORT_H
#define TARQUEN_TESTS_HOSTSUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelHostApi.h"

struct ArrayDeleter {
    void operator()(krArray* array) const { krDestroyArray(array); }
};
using Array = std::unique_ptr<krArray, ArrayDeleter>;

// A rows-by-columns array holding re (and im, when given) in column-major order.
inline Array makeArray(size_t rows, size_t columns, const std::vector<double>& re,
                       const std::vector<double>* im = nullptr)
{
    Array array(krCreateDoubleMatrix_730(rows, columns, im ? 1 : 0));
    std::copy(re.begin(), re.end(), krGetPr(array.get()));
    if (im)
        std::copy(im->begin(), im->end(), krGetPi(array.get()));
    return array;
}

inline std::vector<double> realPlane(const krArray* array)
{
    const double* p = krGetPr(array);
    return {p, p + krGetM(array) * krGetN(array)};
}

inline std::vector<double> imaginaryPlane(const krArray* array)
{
    const double* p = krGetPi(array);
    return {p, p + krGetM(array) * krGetN(array)};
}

struct CallResult {
    Array result;                  // null when the call raised an error
    std::string identifier, message;
};

class LoadedModule {
public:
    explicit LoadedModule(const char* path)
    {
        char reason[512] = "";
        module_ = kelOpenModule(path, reason, sizeof reason);
        if (!module_)
            ADD_FAILURE() << reason;
    }
    ~LoadedModule() { kelCloseModule(module_); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Calls the module with one result slot. A successful call must leave no block and no stray
    // array behind; a failed one must store no result.
    CallResult call(std::vector<const krArray*> arguments, int resultCount = 1) const
    {
        krArray* results[4] = {};
        kelOutcome outcome;
        const bool ok = kelCall(module_, resultCount, results,
                                static_cast<int>(arguments.size()), arguments.data(), &outcome);
        EXPECT_EQ(ok, !outcome.failed);
        EXPECT_EQ(outcome.leakedBlocks, 0u);
        EXPECT_EQ(outcome.leakedArrays, 0u);
        if (!ok) {
            EXPECT_EQ(results[0], nullptr);
        }
        return {Array(results[0]), outcome.identifier, outcome.message};
    }

    const kelModule* get() const { return module_; }

private:
    kelModule* module_ = nullptr;
};

#if defined(TARQUEN_MODULE_PATH) && defined(TARQUEN_PROBE_PATH)
// The module under test and the probe module, each opened once in a test program and kept open
// to its end.
inline const LoadedModule& tarquen()
{
    static const LoadedModule module(TARQUEN_MODULE_PATH);
    return module;
}

inline const LoadedModule& probe()
{
    static const LoadedModule module(TARQUEN_PROBE_PATH);
    return module;
}
#endif

#endif
