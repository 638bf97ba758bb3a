// Cascades of any length give the bits of one pass through the whole cascade: every set of the C
// library's entry points (entryPointSets.h) × kind (real, split, complex sections on real and on
// complex data) × 1, 128, 129 and 300 sections, from a given state, against the form's reference
// loop (the module's direct form, scipy's transposed form, or that form in double-double, which
// hands every section's output on as a pair and rounds once at the end), results and final state
// bit for bit, column-major out of place and row-major in place, in one call and with the rows
// in pieces and the state carried. The exact form's kernels that read scipy's rows are held to
// the same on every instruction-set path.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "entryPointSets.h"
#include "referenceCascade.h"
#include "referenceExact.h"
#include "referenceSosfilt.h"
#include "testPaths.h"
#include "testSupport.h"

namespace {

enum class Kind { real, split, complexRealData, complexComplexData };
const Kind kinds[] = {Kind::real, Kind::split, Kind::complexRealData, Kind::complexComplexData};
const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::real:
        return "real";
    case Kind::split:
        return "split";
    case Kind::complexRealData:
        return "complex sections, real data";
    default:
        return "complex";
    }
}
bool sectionsComplex(Kind kind)
{
    return kind == Kind::complexRealData || kind == Kind::complexComplexData;
}
bool dataComplex(Kind kind) { return kind == Kind::split || kind == Kind::complexComplexData; }

const size_t sectionCounts[] = {1, 128, 129, 300};

// Past both of the exact kernels' blocks of rows (256 and 512), and more columns than a register
// holds, so that columns go both side by side and one at a time. Under an emulator and
// unoptimised, where a section·sample costs a hundred times as much, past the shorter block only:
// the blocks are the same code at every size.
#if defined(TARQUEN_UNDER_EMULATOR) || !defined(__OPTIMIZE__)
constexpr bool slowKernels = true;
constexpr size_t R = 260, C = 3;
const size_t cuts[] = {0, 1, 200, R};
#else
constexpr bool slowKernels = false;
constexpr size_t R = 530, C = 5;
// Where the rows are cut for the calls in pieces.
const size_t cuts[] = {0, 1, 200, 513, R};
#endif

// A cascade in the module's layout (−a1, −a2, b0, b1, b2) and as scipy's rows, each with an
// imaginary plane (all zeros for real sections).
struct Cascade {
    size_t L;
    std::vector<double> sRe, sIm, sosRe, sosIm;
};

// Sections whose gain stays near 1 at every frequency (b = a plus a little, the poles well inside
// the unit circle), so that a signal through hundreds of them stays of the order of 1 and every
// section still rounds.
Cascade nearUnityCascade(std::mt19937_64& random, size_t L, bool complex)
{
    std::uniform_real_distribution<double> radius(0.0, 0.7), angle(-3.14159, 3.14159),
        little(-0.02, 0.02);
    Cascade c{L, {}, {}, {}, {}};
    for (size_t k = 0; k < L; ++k) {
        const std::complex<double> p1 = std::polar(radius(random), angle(random));
        const std::complex<double> p2 = complex ? std::polar(radius(random), angle(random))
                                                : std::conj(p1);
        auto bit = [&] {
            return std::complex<double>(little(random), complex ? little(random) : 0.0);
        };
        const std::complex<double> c0 = p1 + p2, c1 = -p1 * p2;
        const std::complex<double> s[5] = {c0, c1, 1.0 + bit(), -c0 + bit(), -c1 + bit()};
        for (const auto& v : s) {
            c.sRe.push_back(v.real());
            c.sIm.push_back(complex ? v.imag() : 0.0);
        }
    }
    c.sosRe = referenceSosfilt::rowsOf(c.sRe);
    c.sosIm = referenceSosfilt::rowsOf(c.sIm, 0.0);
    return c;
}

struct Expected {
    std::vector<double> yRe, yIm, state;
};

// The reference loops of each form, on column-major data, from `state`.
struct DirectReference {
    static Expected of(Kind kind, const Cascade& c, const std::vector<double>& xRe,
                       const std::vector<double>& xIm, std::vector<double> state)
    {
        Expected e{std::vector<double>(R * C), std::vector<double>(R * C), {}};
        if (kind == Kind::real)
            reference::cascadeRealFrom(xRe.data(), e.yRe.data(), c.sRe.data(), C, R, c.L,
                                       state.data());
        else if (kind == Kind::split)
            reference::cascadeSplitFrom(xRe.data(), xIm.data(), e.yRe.data(), e.yIm.data(),
                                        c.sRe.data(), C, R, c.L, state.data());
        else
            reference::cascadeComplexFrom(xRe.data(), dataComplex(kind) ? xIm.data() : nullptr,
                                          e.yRe.data(), e.yIm.data(), c.sRe.data(), c.sIm.data(),
                                          C, R, c.L, state.data());
        e.state = std::move(state);
        return e;
    }
};
struct TransposedReference {
    static Expected of(Kind kind, const Cascade& c, const std::vector<double>& xRe,
                       const std::vector<double>& xIm, std::vector<double> state)
    {
        Expected e{std::vector<double>(R * C), std::vector<double>(R * C), {}};
        if (kind == Kind::real)
            referenceSosfilt::realFrom(xRe.data(), e.yRe.data(), c.sosRe.data(), C, R, c.L,
                                       state.data());
        else if (kind == Kind::split)
            referenceSosfilt::splitFrom(xRe.data(), xIm.data(), e.yRe.data(), e.yIm.data(),
                                        c.sosRe.data(), C, R, c.L, state.data());
        else
            referenceSosfilt::complexFrom(xRe.data(), dataComplex(kind) ? xIm.data() : nullptr,
                                          e.yRe.data(), e.yIm.data(), c.sosRe.data(),
                                          c.sosIm.data(), C, R, c.L, state.data());
        e.state = std::move(state);
        return e;
    }
};
struct ExactReference {
    static Expected of(Kind kind, const Cascade& c, const std::vector<double>& xRe,
                       const std::vector<double>& xIm, std::vector<double> state)
    {
        Expected e{std::vector<double>(R * C), std::vector<double>(R * C), {}};
        if (kind == Kind::real)
            referenceExact::realFrom(xRe.data(), e.yRe.data(), c.sRe.data(), C, R, c.L,
                                     state.data());
        else if (kind == Kind::split)
            referenceExact::splitFrom(xRe.data(), xIm.data(), e.yRe.data(), e.yIm.data(),
                                      c.sRe.data(), C, R, c.L, state.data());
        else
            referenceExact::complexFrom(xRe.data(), dataComplex(kind) ? xIm.data() : nullptr,
                                        e.yRe.data(), e.yIm.data(), c.sRe.data(), c.sIm.data(), C,
                                        R, c.L, state.data());
        e.state = std::move(state);
        return e;
    }
};
template <class Form>
struct ReferenceOf;
template <>
struct ReferenceOf<DirectForm> : DirectReference {};
template <>
struct ReferenceOf<TransposedForm> : TransposedReference {};
template <>
struct ReferenceOf<ExactForm> : ExactReference {};

// Each set's form, in the order of entryPointSets.
struct SetForm {
    std::string name;
    size_t stateWidth;
    Expected (*reference)(Kind, const Cascade&, const std::vector<double>&,
                          const std::vector<double>&, std::vector<double>);
};
#define TARQUEN_SET_FORM(stem, Form, sections, kinds)                                            \
    SetForm{#Form, Form::stateWidth, ReferenceOf<Form>::of},
const SetForm setForms[] = {TARQUEN_FOR_EACH_ENTRY_POINTS(TARQUEN_SET_FORM)};
#undef TARQUEN_SET_FORM

// A random state of the form's width for both planes; a pair's lower part far below its higher.
std::vector<double> someState(std::mt19937_64& random, size_t width, size_t L)
{
    std::vector<double> state = randomValues(random, 2 * width * L * C);
    if (width == 4)
        for (size_t n = 1; n < state.size(); n += 2)
            state[n] *= 0x1p-60;
    return state;
}

// The filter under test: rows first .. first + n − 1 of the data (element (r, c) at
// r·rowStride + c·columnStride of each plane) into y, the state carried in `state`.
using Call = std::function<int(Kind, const double* xRe, const double* xIm, double* yRe,
                               double* yIm, size_t n, ptrdiff_t rowStride,
                               ptrdiff_t columnStride, double* state)>;

// The call in one go and in pieces, column-major out of place and row-major in place, against
// `expected`; where the kernels are slow, one call column-major and pieces row-major only.
void expectOnePassBits(const Call& call, Kind kind, const std::vector<double>& xRe,
                       const std::vector<double>& xIm, const std::vector<double>& start,
                       const Expected& expected)
{
    const bool twoPlanesOut = kind != Kind::real;
    for (bool rowMajor : {false, true})
        for (bool pieces : {false, true}) {
            if (slowKernels && rowMajor != pieces)
                continue;
            SCOPED_TRACE(std::string(rowMajor ? "row-major in place" : "column-major") +
                         (pieces ? ", in pieces" : ", one call"));
            const ptrdiff_t rs = rowMajor ? ptrdiff_t(C) : 1, cs = rowMajor ? 1 : ptrdiff_t(R);
            std::vector<double> aRe(R * C), aIm(R * C), yRe(R * C, -1.0), yIm(R * C, -1.0);
            for (size_t j = 0; j < C; ++j)
                for (size_t i = 0; i < R; ++i) {
                    aRe[i * rs + j * cs] = xRe[j * R + i];
                    aIm[i * rs + j * cs] = xIm[j * R + i];
                }
            double* outRe = rowMajor ? aRe.data() : yRe.data();
            double* outIm = rowMajor ? aIm.data() : yIm.data();
            std::vector<double> state = start;
            std::vector<size_t> at = {0, R};
            if (pieces)
                at.assign(std::begin(cuts), std::end(cuts));
            for (size_t p = 0; p + 1 < at.size(); ++p) {
                const ptrdiff_t o = ptrdiff_t(at[p]) * rs;
                const int code = call(kind, aRe.data() + o, aIm.data() + o, outRe + o, outIm + o,
                                      at[p + 1] - at[p], rs, cs, state.data());
                ASSERT_EQ(code, 0) << tarquenErrorText(code);
            }
            std::vector<double> gotRe(R * C), gotIm(R * C);
            for (size_t j = 0; j < C; ++j)
                for (size_t i = 0; i < R; ++i) {
                    gotRe[j * R + i] = outRe[i * rs + j * cs];
                    gotIm[j * R + i] = outIm[i * rs + j * cs];
                }
            EXPECT_TRUE(sameBits(expected.yRe, gotRe.data())) << "real plane";
            if (twoPlanesOut) {
                EXPECT_TRUE(sameBits(expected.yIm, gotIm.data())) << "imaginary plane";
            }
            const size_t stateCount = kind == Kind::real ? start.size() / 2 : start.size();
            EXPECT_TRUE(sameBits(expected.state.data(), state.data(), stateCount)) << "state";
        }
}

// The fixture means something only while the signal stays of the order of 1 to the end.
::testing::AssertionResult ofOrderOne(const std::vector<double>& y)
{
    double largest = 0.0;
    for (double v : y) {
        if (!std::isfinite(v))
            return ::testing::AssertionFailure() << "a result is " << v;
        largest = std::max(largest, std::fabs(v));
    }
    if (largest < 1e-2 || largest > 1e2)
        return ::testing::AssertionFailure() << "the largest result is " << largest;
    return ::testing::AssertionSuccess();
}

struct Fixture {
    Cascade cascade;
    std::vector<double> xRe, xIm;
};
Fixture fixtureFor(size_t L, bool complexSections, unsigned seed)
{
    std::mt19937_64 random(seed);
    Fixture f{nearUnityCascade(random, L, complexSections), randomValues(random, R * C),
              randomValues(random, R * C)};
    return f;
}

TEST(LongCascades, EveryEntryPointGivesOnePassesBitsAtAnyLength)
{
    // Each form's reference once for each case, however many sets share the form.
    std::map<std::tuple<std::string, Kind, size_t>, Expected> references;
    for (size_t set = 0; set < std::size(entryPointSets); ++set) {
        const EntryPointSet& s = entryPointSets[set];
        const SetForm& form = setForms[set];
        for (Kind kind : kinds) {
            if (sectionsComplex(kind) && !s.complex)
                continue;
            for (size_t L : sectionCounts) {
                SCOPED_TRACE(std::string(s.stem) + " " + nameOf(kind) + " L=" +
                             std::to_string(L));
                const Fixture f = fixtureFor(L, sectionsComplex(kind), unsigned(31 + L));
                const Cascade& c = f.cascade;
                std::mt19937_64 random(L);
                const std::vector<double> start = someState(random, form.stateWidth, L);
                const auto key = std::make_tuple(form.name, kind, L);
                auto found = references.find(key);
                if (found == references.end())
                    found = references.emplace(key, form.reference(kind, c, f.xRe, f.xIm, start))
                                .first;
                const Expected& expected = found->second;
                ASSERT_TRUE(ofOrderOne(expected.yRe));
                const double* re = s.scipyRows ? c.sosRe.data() : c.sRe.data();
                const double* im = s.scipyRows ? c.sosIm.data() : c.sIm.data();
                const Call call = [&](Kind k, const double* xRe, const double* xIm, double* yRe,
                                      double* yIm, size_t n, ptrdiff_t rs, ptrdiff_t cs,
                                      double* state) {
                    if (k == Kind::real)
                        return s.real(re, L, xRe, yRe, n, C, rs, cs, state);
                    if (k == Kind::split)
                        return s.split(re, L, xRe, xIm, yRe, yIm, n, C, rs, cs, state);
                    return s.complex(re, im, L, xRe, dataComplex(k) ? xIm : nullptr, yRe, yIm,
                                     n, C, rs, cs, state);
                };
                expectOnePassBits(call, kind, f.xRe, f.xIm, start, expected);
            }
        }
    }
}

// The exact form's kernels that read scipy's rows, on every path and as dispatched.
TEST(LongCascades, ExactKernelsFromScipysRowsGiveOnePassesBitsOnEveryPath)
{
    for (Kind kind : kinds)
        for (size_t L : {size_t(1), size_t(17), size_t(300)}) {
            const Fixture f = fixtureFor(L, sectionsComplex(kind), unsigned(7 + L));
            const Cascade& c = f.cascade;
            std::mt19937_64 random(L + 1);
            const std::vector<double> start = someState(random, 4, L);
            const Expected expected = ExactReference::of(kind, c, f.xRe, f.xIm, start);
            ASSERT_TRUE(ofOrderOne(expected.yRe));
            for (const TestPath& path : instructionSetPaths) {
                if (!path.usable())
                    continue;
                SCOPED_TRACE(std::string(path.name) + " " + nameOf(kind) + " L=" +
                             std::to_string(L));
                const RowsKernels k = path.kernels<ExactForm>().fromRows;
                const Call call = [&](Kind k2, const double* xRe, const double* xIm, double* yRe,
                                      double* yIm, size_t n, ptrdiff_t rs, ptrdiff_t cs,
                                      double* state) {
                    if (k2 == Kind::real)
                        k.filterReal(c.sosRe.data(), L, xRe, yRe, n, C, rs, cs, state);
                    else if (k2 == Kind::split)
                        k.filterSplit(c.sosRe.data(), L, xRe, xIm, yRe, yIm, n, C, rs, cs,
                                      state);
                    else
                        k.filterComplex(c.sosRe.data(), c.sosIm.data(), L, xRe,
                                        dataComplex(k2) ? xIm : nullptr, yRe, yIm, n, C, rs, cs,
                                        state);
                    return 0;
                };
                expectOnePassBits(call, kind, f.xRe, f.xIm, start, expected);
            }
    }
}

} // namespace
