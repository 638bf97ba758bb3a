// Shapes whose state count does not fit in a size: the call must end in the host's out-of-memory
// error, never in a small block that the kernel then runs past.
#include <gtest/gtest.h>

#include <cstdint>

#include "hostSupport.h"
#include "pathCases.h"
#include "krOutOfMemory.h"

namespace {

const LoadedModule& tarquen()
{
    static const LoadedModule module(TARQUEN_MODULE_PATH);
    return module;
}

constexpr size_t twoTo(int power) { return size_t(1) << power; }

// Empty data of 0 rows can have any number of columns, so the state count 2·L·C (and twice that
// for the complex paths) overflows or asks for more memory than there is.
TEST(Sizes, StateCountsBeyondMemoryEndInOutOfMemory)
{
    for (size_t columns : {twoTo(62), twoTo(63) + 1, SIZE_MAX, twoTo(59), twoTo(60) / 3})
        for (size_t sectionCount : {size_t(1), size_t(7)})
            for (const PathCase& c : pathCases(sectionCount, 0, 0, 50)) {
                SCOPED_TRACE(c.name + ", " + std::to_string(sectionCount) + " sections, " +
                             std::to_string(columns) + " columns");
                const Array sections = c.sections();
                const Array data(krCreateDoubleMatrix_730(0, columns, c.dataComplex ? 1 : 0));
                ASSERT_TRUE(data);
                const CallResult call = tarquen().call({sections.get(), data.get()});
                EXPECT_FALSE(call.result);
                EXPECT_EQ(call.identifier, krOutOfMemoryIdentifier);
                EXPECT_EQ(call.message, krOutOfMemoryMessage);
                EXPECT_EQ(krLiveBlockCount(), 0u);
            }
}

// Huge row counts with no columns need no state at all: an empty result, no error.
TEST(Sizes, ManyRowsAndNoColumnsGiveAnEmptyResult)
{
    for (const PathCase& c : pathCases(4, 0, 0, 51)) {
        SCOPED_TRACE(c.name);
        const Array sections = c.sections();
        const Array data(krCreateDoubleMatrix_730(twoTo(62), 0, c.dataComplex ? 1 : 0));
        ASSERT_TRUE(data);
        const CallResult call = tarquen().call({sections.get(), data.get()});
        ASSERT_TRUE(call.result) << call.message;
        EXPECT_EQ(krGetM(call.result.get()), twoTo(62));
        EXPECT_EQ(krGetN(call.result.get()), 0u);
        EXPECT_EQ(krIsComplex(call.result.get()), c.sectionsComplex || c.dataComplex);
    }
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

} // namespace
