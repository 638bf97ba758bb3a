// Shapes at the edge of what a size can count. Empty data of any width needs no state and gives an
// empty result; a state count that does not fit in a size must end in the host's out-of-memory
// error, never in a small block that the kernel then runs past.
#include <gtest/gtest.h>

#include <cstdint>

#include "hostSupport.h"
#include "pathCases.h"
#include "krOutOfMemory.h"

namespace {

constexpr size_t twoTo(int power) { return size_t(1) << power; }

// Data of 0 rows can have any number of columns; 2·L·C doubles of state for them could never be
// had, but no sample is filtered, so none is needed.
TEST(Sizes, NoRowsAndAnyNumberOfColumnsGiveAnEmptyResult)
{
    for (size_t columns : {size_t(100'000'000), twoTo(59), twoTo(62), twoTo(63) + 1, SIZE_MAX})
        for (size_t sectionCount : {size_t(1), size_t(1000)})
            for (const PathCase& c : pathCases(sectionCount, 0, 0, 50)) {
                SCOPED_TRACE(c.name + ", " + std::to_string(sectionCount) + " sections, " +
                             std::to_string(columns) + " columns");
                const Array sections = c.sections();
                const Array data(krCreateDoubleMatrix_730(0, columns, c.dataComplex ? 1 : 0));
                ASSERT_TRUE(data);
                const CallResult call = tarquen().call({sections.get(), data.get()});
                ASSERT_TRUE(call.result) << call.identifier << ": " << call.message;
                EXPECT_EQ(krGetM(call.result.get()), 0u);
                EXPECT_EQ(krGetN(call.result.get()), columns);
                EXPECT_EQ(krIsComplex(call.result.get()), c.sectionsComplex || c.dataComplex);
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

// A section array that claims more sections than memory could hold (a host array over a buffer
// of one section: the state block is asked for before any coefficient is read), on data with
// rows: 2·L·C overflows, or doubling it for the complex paths does, or the bytes do.
TEST(Sizes, StateCountsBeyondMemoryEndInOutOfMemory)
{
    double oneSection[5] = {0, 0, 1, 0, 0};
    double dataValues[3 * 4] = {};
    for (size_t sectionCount : {twoTo(62), twoTo(61), twoTo(60) / 3, SIZE_MAX / 2})
        for (bool sectionsComplex : {false, true})
            for (bool dataComplex : {false, true}) {
                SCOPED_TRACE(std::to_string(sectionCount) + " sections, " +
                             (sectionsComplex ? "complex" : "real") + " sections, " +
                             (dataComplex ? "complex" : "real") + " data");
                const Array sections(krWrapDoubleMatrix(5, sectionCount, oneSection,
                                                        sectionsComplex ? oneSection : nullptr));
                const Array data(krWrapDoubleMatrix(3, 4, dataValues,
                                                    dataComplex ? dataValues : nullptr));
                ASSERT_TRUE(sections && data);
                const CallResult call = tarquen().call({sections.get(), data.get()});
                EXPECT_FALSE(call.result);
                EXPECT_EQ(call.identifier, krOutOfMemoryIdentifier);
                EXPECT_EQ(call.message, krOutOfMemoryMessage);
                EXPECT_EQ(krLiveBlockCount(), 0u);
            }
}

} // namespace
