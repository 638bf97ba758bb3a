// Many columns through few sections: laneWidth columns side by side in the lanes of one register
// (laneTiles.h), each lane its own column with its own delay values, every section's coefficients
// broadcast to all lanes. A lane is rounded exactly as a lone double would be, so each column gets
// the bits of the one-section-at-a-time loop. A pass of up to maxPass sections runs over the rows
// with every delay value in a register, a tile of laneWidth rows at a time: the chains of the
// columns run side by side, and those of the sections too, section k on an earlier row of the
// tile than section k − 1. Through one or two sections, one register's chains leave the
// multiply units idle most of the time, so such a pass takes several registers of columns side by
// side (columnLanes.cpp). Longer cascades go through cascadeColumn's passes over a block of rows
// at a time.
#ifndef TARQUEN_KERNELS_COLUMNLANES_H
#define TARQUEN_KERNELS_COLUMNLANES_H

#include <cstddef>
#include <type_traits>

#include "cascadeColumn.h"
#include "../paths/isa.h"
#include "laneTiles.h"
#include "../step/sectionStep.h"
#include "unrolled.h"

namespace TARQUEN_ISA {

using ComplexLaneValue = ComplexParts<8 * sizeof(Lanes)>;
using ComplexLaneCoefficient = ComplexPartsCoefficient<8 * sizeof(Lanes)>;

// Coefficients broadcast to every lane, 5 per section; delay values of the group's columns, s1
// and s2 of section k at 2k and 2k + 1.
template <class Coefficient>
struct LaneSections {
    const Coefficient* c;
};
template <class Value>
struct LaneState {
    Value* s;
};
template <class Coefficient>
inline LaneSections<Coefficient> from(LaneSections<Coefficient> s, size_t first)
{
    return {s.c + 5 * first};
}
template <class Value>
inline LaneState<Value> from(LaneState<Value> s, size_t first)
{
    return {s.s + 2 * first};
}

// Samples of the group's columns: one plane of real lanes, two planes of complex lanes, real data
// as complex lanes with imaginary part +0, or a buffer of lane values between passes.
template <Adjacent adjacent>
struct RealLanesIn {
    PlaneLanes<adjacent> x;
};
template <Adjacent adjacent>
struct ComplexLanesIn {
    PlaneLanes<adjacent> re, im;
};
template <Adjacent adjacent>
struct RealAsComplexLanesIn {
    PlaneLanes<adjacent> re;
};
template <Adjacent adjacent>
struct RealLanesOut {
    PlaneLanesOut<adjacent> y;
};
template <Adjacent adjacent>
struct ComplexLanesOut {
    PlaneLanesOut<adjacent> re, im;
};
template <class Value>
struct LanesBuffer {
    Value* p;
};

template <class Plane>
inline Plane rowsOn(Plane plane, size_t first)
{
    plane.p += ptrdiff_t(first) * plane.rowStride;
    return plane;
}
template <Adjacent a>
inline RealLanesIn<a> from(RealLanesIn<a> in, size_t first)
{
    return {rowsOn(in.x, first)};
}
template <Adjacent a>
inline ComplexLanesIn<a> from(ComplexLanesIn<a> in, size_t first)
{
    return {rowsOn(in.re, first), rowsOn(in.im, first)};
}
template <Adjacent a>
inline RealAsComplexLanesIn<a> from(RealAsComplexLanesIn<a> in, size_t first)
{
    return {rowsOn(in.re, first)};
}
template <Adjacent a>
inline RealLanesOut<a> from(RealLanesOut<a> out, size_t first)
{
    return {rowsOn(out.y, first)};
}
template <Adjacent a>
inline ComplexLanesOut<a> from(ComplexLanesOut<a> out, size_t first)
{
    return {rowsOn(out.re, first), rowsOn(out.im, first)};
}

using LaneTile = Lanes[laneWidth];

template <Adjacent a>
inline Lanes loadRow(RealLanesIn<a> in, size_t r)
{
    return in.x.row(r);
}
template <Adjacent a>
inline void loadTile(RealLanesIn<a> in, size_t r, LaneTile& v)
{
    in.x.tile(r, v);
}
template <Adjacent a>
inline ComplexLaneValue loadRow(ComplexLanesIn<a> in, size_t r)
{
    return {in.re.row(r), in.im.row(r)};
}
template <Adjacent a>
inline void loadTile(ComplexLanesIn<a> in, size_t r, ComplexLaneValue (&v)[laneWidth])
{
    LaneTile re, im;
    in.re.tile(r, re);
    in.im.tile(r, im);
    for (size_t i = 0; i < laneWidth; ++i)
        v[i] = {re[i], im[i]};
}
template <Adjacent a>
inline ComplexLaneValue loadRow(RealAsComplexLanesIn<a> in, size_t r)
{
    return {in.re.row(r), ColumnLanes::zero()};
}
template <Adjacent a>
inline void loadTile(RealAsComplexLanesIn<a> in, size_t r, ComplexLaneValue (&v)[laneWidth])
{
    LaneTile re;
    in.re.tile(r, re);
    for (size_t i = 0; i < laneWidth; ++i)
        v[i] = {re[i], ColumnLanes::zero()};
}
template <class Value>
inline Value loadRow(LanesBuffer<Value> b, size_t r)
{
    return b.p[r];
}
template <class Value>
inline void loadTile(LanesBuffer<Value> b, size_t r, Value (&v)[laneWidth])
{
    for (size_t i = 0; i < laneWidth; ++i)
        v[i] = b.p[r + i];
}

template <Adjacent a>
inline void storeRow(RealLanesOut<a> out, size_t r, Lanes v)
{
    out.y.row(r, v);
}
template <Adjacent a>
inline void storeTile(RealLanesOut<a> out, size_t r, LaneTile& v)
{
    out.y.tile(r, v);
}
template <Adjacent a>
inline void storeRow(ComplexLanesOut<a> out, size_t r, const ComplexLaneValue& v)
{
    out.re.row(r, v.re);
    out.im.row(r, v.im);
}
template <Adjacent a>
inline void storeTile(ComplexLanesOut<a> out, size_t r, ComplexLaneValue (&v)[laneWidth])
{
    LaneTile re, im;
    for (size_t i = 0; i < laneWidth; ++i) {
        re[i] = v[i].re;
        im[i] = v[i].im;
    }
    out.re.tile(r, re);
    out.im.tile(r, im);
}
template <class Value>
inline void storeRow(LanesBuffer<Value> b, size_t r, const Value& v)
{
    b.p[r] = v;
}
template <class Value>
inline void storeTile(LanesBuffer<Value> b, size_t r, Value (&v)[laneWidth])
{
    for (size_t i = 0; i < laneWidth; ++i)
        b.p[r + i] = v[i];
}

// The lines of a band of interleaved columns' next tile of rows, which a pass asks the cache for a
// few at a time, each step of the pass perStep lines of each plane of the data and of the result,
// row after row (columnLanes.cpp says why).
struct RowsAhead {
    static constexpr size_t mostPlanes = 4;
    const char* plane[mostPlanes] = {};
    bool written[mostPlanes] = {};
    size_t planes = 0;
    ptrdiff_t rowBytes = 0;
    size_t linesPerRow = 0, line = 0, rowsLeft = 0, perStep = 0;

    void step()
    {
        for (size_t k = 0; k < perStep && rowsLeft > 0; ++k) {
            for (size_t p = 0; p < planes; ++p) {
                if (written[p])
                    __builtin_prefetch(plane[p] + 64 * line, 1);
                else
                    __builtin_prefetch(plane[p] + 64 * line, 0);
            }
            if (++line == linesPerRow) {
                line = 0;
                for (size_t p = 0; p < planes; ++p)
                    plane[p] += rowBytes;
                --rowsLeft;
            }
        }
    }
};

// P sections over n rows of the columns of R registers, all their delay values in registers
// throughout: register g's at state + g·stateStride, its samples from in[g] to out[g]. One
// register's chain through a section takes several times as long as its step takes the multiply
// units, so the R registers' chains run side by side, each row's step of every register before
// the next row's.
template <class Form, size_t P, size_t R, class Value, class Coefficient, class Source,
          class Sink>
inline void lanePass(const Coefficient* c, Value* state, size_t stateStride,
                     const Source (&in)[R], const Sink (&out)[R], size_t n, RowsAhead& rowsAhead)
{
    Value s1[R][P], s2[R][P];
    unrolled<R>([&](auto g) __attribute__((always_inline)) {
        unrolled<P>([&](auto k) __attribute__((always_inline)) {
            s1[g][k] = state[g * stateStride + 2 * k];
            s2[g][k] = state[g * stateStride + 2 * k + 1];
        });
    });
    auto through = [&](auto g, Value& v) __attribute__((always_inline)) {
        unrolled<P>([&](auto k) __attribute__((always_inline)) {
            v = sectionStep(Form{}, c + 5 * k, s1[g][k], s2[g][k], v);
        });
    };
    size_t r = 0;
    for (; r + laneWidth <= n; r += laneWidth) {
        // The coefficients may have changed, as far as the compiler knows, so it reads them from
        // memory as operands rather than holding them in registers that the delay values need.
        __asm__ volatile("" : : "r"(c) : "memory");
        Value v[R][laneWidth];
        rowsAhead.step();
        unrolled<R>([&](auto g) __attribute__((always_inline)) { loadTile(in[g], r, v[g]); });
        // Diagonal by diagonal: section k on row d − k, every register, so that the steps side by
        // side in the program are independent of each other.
        unrolled<laneWidth + P - 1>([&](auto d) __attribute__((always_inline)) {
            unrolled<P>([&](auto k) __attribute__((always_inline)) {
                if constexpr (d >= k && d - k < laneWidth) {
                    unrolled<R>([&](auto g) __attribute__((always_inline)) {
                        Value& v0 = v[g][d - k];
                        v0 = sectionStep(Form{}, c + 5 * k, s1[g][k], s2[g][k], v0);
                    });
                }
            });
        });
        unrolled<R>([&](auto g) __attribute__((always_inline)) { storeTile(out[g], r, v[g]); });
    }
    for (; r < n; ++r) {
        unrolled<R>([&](auto g) __attribute__((always_inline)) {
            Value v = loadRow(in[g], r);
            through(g, v);
            storeRow(out[g], r, v);
        });
    }
    unrolled<R>([&](auto g) __attribute__((always_inline)) {
        unrolled<P>([&](auto k) __attribute__((always_inline)) {
            state[g * stateStride + 2 * k] = s1[g][k];
            state[g * stateStride + 2 * k + 1] = s2[g][k];
        });
    });
}

constexpr size_t rowsPerLine = 64 / sizeof(double);

// The same pass for complex values, which take two registers each: a tile of them and the delay
// values of two sections would not fit the sixteen registers together, and the values spilled
// would lengthen every chain. So the rows of a tile go through the sections one at a time, from
// the tile in memory, by a loop kept rolled, with only the delay values and one row's values in
// registers; the processor still overlaps a row's later sections with the next row's first.
// A pass takes a cache line of each column's rows at once (two tiles on AVX, four on SSE2),
// rowsPerLine rows:
// with four columns of two planes in and two out, sixteen streams whose lines fall in the same
// cache sets at power-of-two column lengths, a line read or written by halves was evicted between
// its halves (taking whole lines: 1.59 against 1.37 times the column at a time, C = 64, L = 2).
template <class Form, size_t P, class Value, class Coefficient, class Source, class Sink>
inline void complexLanePass(const Coefficient* c, Value* state, Source in, Sink out, size_t n,
                            RowsAhead& rowsAhead)
{
    Value s1[P], s2[P];
    unrolled<P>([&](auto k) __attribute__((always_inline)) {
        s1[k] = state[2 * k];
        s2[k] = state[2 * k + 1];
    });
    auto through = [&](Value& v) __attribute__((always_inline)) {
        // Coefficients as memory operands, as in lanePass.
        __asm__ volatile("" : : "r"(c) : "memory");
        unrolled<P>([&](auto k) __attribute__((always_inline)) {
            v = sectionStep(Form{}, c + 5 * k, s1[k], s2[k], v);
        });
    };
    size_t r = 0;
    constexpr size_t tiles = rowsPerLine / laneWidth;
    for (; r + tiles * laneWidth <= n; r += tiles * laneWidth) {
        Value v[tiles][laneWidth];
        rowsAhead.step();
        unrolled<tiles>([&](auto t) __attribute__((always_inline)) {
            loadTile(in, r + t * laneWidth, v[t]);
        });
#pragma GCC unroll 1
        for (size_t i = 0; i < tiles * laneWidth; ++i)
            through(v[i / laneWidth][i % laneWidth]);
        unrolled<tiles>([&](auto t) __attribute__((always_inline)) {
            storeTile(out, r + t * laneWidth, v[t]);
        });
    }
    for (; r < n; ++r) {
        Value v = loadRow(in, r);
        through(v);
        storeRow(out, r, v);
    }
    unrolled<P>([&](auto k) __attribute__((always_inline)) {
        state[2 * k] = s1[k];
        state[2 * k + 1] = s2[k];
    });
}

// The group kind of cascadeColumn for columns in lanes.
struct LanePasses {
    template <class Form, size_t K, class Value, class Coefficient, class Source, class Sink>
    static void run(LaneSections<Coefficient> sections, LaneState<Value> state, Source in,
                    Sink out, size_t n)
    {
        RowsAhead none;
        if constexpr (std::is_same_v<Value, ComplexLaneValue>) {
            complexLanePass<Form, K>(sections.c, state.s, in, out, n, none);
        } else {
            const Source ins[1] = {in};
            const Sink outs[1] = {out};
            lanePass<Form, K, 1>(sections.c, state.s, 0, ins, outs, n, none);
        }
    }
};

} // namespace TARQUEN_ISA

#endif
