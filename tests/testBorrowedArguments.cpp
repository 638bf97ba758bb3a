// Arguments made over the caller's own planes: the module sees the same values as in a copied
// array, and the caller's memory is neither written nor freed, whatever the call does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "hostSupport.h"

namespace {

// Planes held by the caller, as a host program holds its own data.
struct Planes {
    size_t m, n;
    bool complex;
    std::vector<double> re, im;

    Array wrap() const
    {
        // An empty complex array has no values, but still says it is complex.
        static double none;
        const double* pi = complex ? (im.empty() ? &none : im.data()) : nullptr;
        return Array(krWrapDoubleMatrix(m, n, re.data(), pi));
    }
    Array copy() const { return makeArray(m, n, re, complex ? &im : nullptr); }
};

Planes planes(size_t m, size_t n, bool complex, double seed)
{
    Planes p{m, n, complex, {}, {}};
    for (size_t i = 0; i < m * n; ++i)
        p.re.push_back(std::sin(seed + 0.7 * double(i)));
    if (complex)
        for (size_t i = 0; i < m * n; ++i)
            p.im.push_back(std::cos(seed - 1.3 * double(i)));
    return p;
}

bool samePlane(const double* a, const double* b, size_t count)
{
    return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

void expectSameResult(const krArray* a, const krArray* b)
{
    ASSERT_TRUE(a && b);
    ASSERT_EQ(krGetM(a), krGetM(b));
    ASSERT_EQ(krGetN(a), krGetN(b));
    ASSERT_EQ(krIsComplex(a), krIsComplex(b));
    const size_t count = krGetM(a) * krGetN(a);
    EXPECT_TRUE(samePlane(krGetPr(a), krGetPr(b), count));
    if (krIsComplex(a)) {
        EXPECT_TRUE(samePlane(krGetPi(a), krGetPi(b), count));
    }
}

TEST(BorrowedArguments, GiveTheBitsOfCopiedArgumentsAndLeaveTheCallersPlanesAlone)
{
    struct Case {
        const char* name;
        bool sectionsComplex, dataComplex;
        size_t sections, rows, columns;
    };
    const Case cases[] = {
        {"real", false, false, 3, 40, 3},
        {"complex data", false, true, 2, 33, 2},
        {"complex sections, real data", true, false, 2, 17, 1},
        {"complex sections and data", true, true, 4, 25, 3},
        {"no rows", false, true, 1, 0, 2},
        {"no columns", true, false, 1, 5, 0},
    };
    const size_t arraysBefore = krLiveArrayCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Coefficients well inside the unit circle keep every value finite.
        Planes sections = planes(5, c.sections, c.sectionsComplex, 0.25);
        for (double& value : sections.re)
            value *= 0.3;
        for (double& value : sections.im)
            value *= 0.3;
        const Planes data = planes(c.rows, c.columns, c.dataComplex, 1.5);
        const Planes sectionsBefore = sections, dataBefore = data;

        const Array copiedSections = sections.copy(), copiedData = data.copy();
        const Array borrowedSections = sections.wrap(), borrowedData = data.wrap();
        ASSERT_TRUE(borrowedSections && borrowedData);
        EXPECT_EQ(krGetPr(borrowedData.get()) == data.re.data(), c.rows * c.columns != 0);

        const CallResult copied = tarquen().call({copiedSections.get(), copiedData.get()});
        const CallResult borrowed = tarquen().call({borrowedSections.get(), borrowedData.get()});
        expectSameResult(copied.result.get(), borrowed.result.get());
        EXPECT_EQ(sections.re, sectionsBefore.re);
        EXPECT_EQ(sections.im, sectionsBefore.im);
        EXPECT_EQ(data.re, dataBefore.re);
        EXPECT_EQ(data.im, dataBefore.im);
    }
    EXPECT_EQ(krLiveArrayCount(), arraysBefore);
    EXPECT_EQ(krLiveBlockCount(), 0u);
}

// Planes on the stack: freeing any of them would abort the process.
TEST(BorrowedArguments, ARaisedErrorLeavesTheCallersPlanesIntact)
{
    double sectionRe[4] = {0.5, -0.25, 1, 0.5};
    double dataRe[6] = {1, 2, 3, 4, 5, 6}, dataIm[6] = {-1, -2, -3, -4, -5, -6};
    const size_t arraysBefore = krLiveArrayCount();
    {
        // Four rows: not a section array.
        const Array sections(krWrapDoubleMatrix(4, 1, sectionRe, nullptr));
        const Array data(krWrapDoubleMatrix(3, 2, dataRe, dataIm));
        const CallResult refused = tarquen().call({sections.get(), data.get()});
        EXPECT_FALSE(refused.result);
        EXPECT_EQ(refused.identifier, "Corvane:tarquen");
        EXPECT_EQ(refused.message, "Second-order section matrix must be a non-empty Lx6 matrix");

        // An error raised after the module has made blocks and arrays of its own.
        double scenario[1] = {2};
        const Array selector(krWrapDoubleMatrix(1, 1, scenario, nullptr));
        const CallResult failed = probe().call({selector.get(), data.get()});
        EXPECT_EQ(failed.identifier, "probe:failed");
        EXPECT_EQ(scenario[0], 2);
    }
    EXPECT_EQ(krLiveArrayCount(), arraysBefore);
    EXPECT_EQ(krLiveBlockCount(), 0u);
    const double expectedSections[4] = {0.5, -0.25, 1, 0.5};
    const double expectedRe[6] = {1, 2, 3, 4, 5, 6}, expectedIm[6] = {-1, -2, -3, -4, -5, -6};
    EXPECT_TRUE(samePlane(sectionRe, expectedSections, 4));
    EXPECT_TRUE(samePlane(dataRe, expectedRe, 6));
    EXPECT_TRUE(samePlane(dataIm, expectedIm, 6));
}

// A module may store an argument as its result; the caller must then get an array of its own,
// not a second owner of the argument.
TEST(BorrowedArguments, AnArgumentHandedBackAsTheResultComesBackAsACopy)
{
    double dataRe[3] = {1.5, -2, 0.125}, dataIm[3] = {4, 5, -6};
    double scenario[1] = {6};
    const Array selector(krWrapDoubleMatrix(1, 1, scenario, nullptr));
    const Planes owned = planes(2, 2, false, 0.5);
    const Array ownedData = owned.copy();
    const Array borrowedData(krWrapDoubleMatrix(3, 1, dataRe, dataIm));
    for (const krArray* argument : {ownedData.get(), borrowedData.get()}) {
        const CallResult call = probe().call({selector.get(), argument});
        ASSERT_TRUE(call.result);
        EXPECT_NE(call.result.get(), argument);
        expectSameResult(call.result.get(), argument);
        EXPECT_NE(krGetPr(call.result.get()), krGetPr(argument));
    }
}

TEST(BorrowedArguments, PlanesAreNeededUnlessTheArrayIsEmpty)
{
    EXPECT_EQ(krWrapDoubleMatrix(2, 3, nullptr, nullptr), nullptr);
    for (size_t m : {0, 4}) {
        const Array empty(krWrapDoubleMatrix(m, 4 - m, nullptr, nullptr));
        ASSERT_TRUE(empty);
        EXPECT_EQ(krGetM(empty.get()), m);
        EXPECT_EQ(krGetN(empty.get()), 4 - m);
        EXPECT_FALSE(krIsComplex(empty.get()));
        EXPECT_NE(krGetPr(empty.get()), nullptr);
    }
}

} // namespace
