// Columns side by side in the lanes of a register: lane q holds column j + q, two columns to a
// 128-bit register (SSE2, NEON, or two plain doubles) or four to a 256-bit one (AVX). Element
// (r, c) of a plane lies at p[r·rowStride + c·columnStride]; how a register of one row's lanes is
// reached depends on which stride is 1:
// - ColumnsAdjacent (rowStride 1, each column's rows adjacent, column-major): a square tile of
//   `width` rows of `width` columns is read as one register per column and transposed in
//   registers into one register per row, and written back the same way;
// - RowsAdjacent (columnStride 1, each row's columns adjacent, row-major, interleaved channels):
//   a row's lanes are one load;
// - Scattered (any other strides): lane by lane.
#ifndef TARQUEN_KERNELS_LANETILES_H
#define TARQUEN_KERNELS_LANETILES_H

#include <cstddef>

#include "../paths/isa.h"
#include "pathLanes.h"

namespace TARQUEN_ISA {

#if TARQUEN_WIDE_LANES
struct ColumnLanes {
    using Lanes = __m256d;
    static constexpr size_t width = 4;
    static Lanes zero() { return _mm256_setzero_pd(); }
    static Lanes broadcast(double v) { return _mm256_set1_pd(v); }
    static Lanes load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Lanes v) { _mm256_storeu_pd(p, v); }
    static Lanes gather(const double* p, ptrdiff_t stride)
    {
        return _mm256_set_pd(p[3 * stride], p[2 * stride], p[stride], p[0]);
    }
    static void scatter(double* p, ptrdiff_t stride, Lanes v)
    {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, v);
        for (size_t q = 0; q < 4; ++q)
            p[ptrdiff_t(q) * stride] = lanes[q];
    }
    // Rows of a 4×4 tile to its columns, or columns to rows.
    static void transpose(Lanes (&v)[4])
    {
        const __m256d t0 = _mm256_unpacklo_pd(v[0], v[1]), t1 = _mm256_unpackhi_pd(v[0], v[1]);
        const __m256d t2 = _mm256_unpacklo_pd(v[2], v[3]), t3 = _mm256_unpackhi_pd(v[2], v[3]);
        v[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        v[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        v[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        v[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
};
#else
struct ColumnLanes {
    using Lanes = Pair;
    static constexpr size_t width = 2;
    static Lanes zero() { return zeroPair(); }
    static Lanes broadcast(double v) { return bothLanes(v); }
    static Lanes load(const double* p) { return loadLanes(p); }
    static void store(double* p, Lanes v) { storeLanes(p, v); }
    static Lanes gather(const double* p, ptrdiff_t stride) { return pairOf(p[0], p[stride]); }
    static void scatter(double* p, ptrdiff_t stride, Lanes v)
    {
        storeLow(p, v);
        storeHigh(p + stride, v);
    }
    static void transpose(Lanes (&v)[2])
    {
        const Pair low = lowsOf(v[0], v[1]);
        v[1] = highsOf(v[0], v[1]);
        v[0] = low;
    }
};
#endif

using Lanes = ColumnLanes::Lanes;
constexpr size_t laneWidth = ColumnLanes::width;

enum class Adjacent { columns, rows, none };

// The lanes of one plane, its first column at p: columns p .. p + width − 1 of the data.
template <Adjacent adjacent>
struct PlaneLanes {
    const double* p;
    ptrdiff_t rowStride, columnStride;

    Lanes row(size_t r) const
    {
        const double* at = p + ptrdiff_t(r) * rowStride;
        if constexpr (adjacent == Adjacent::rows)
            return ColumnLanes::load(at);
        else
            return ColumnLanes::gather(at, columnStride);
    }
    // Rows r .. r + width − 1.
    void tile(size_t r, Lanes (&v)[laneWidth]) const
    {
        if constexpr (adjacent == Adjacent::columns) {
            for (size_t q = 0; q < laneWidth; ++q)
                v[q] = ColumnLanes::load(p + ptrdiff_t(q) * columnStride + ptrdiff_t(r));
            ColumnLanes::transpose(v);
        } else {
            for (size_t i = 0; i < laneWidth; ++i)
                v[i] = row(r + i);
        }
    }
};

template <Adjacent adjacent>
struct PlaneLanesOut {
    double* p;
    ptrdiff_t rowStride, columnStride;

    void row(size_t r, Lanes v) const
    {
        double* at = p + ptrdiff_t(r) * rowStride;
        if constexpr (adjacent == Adjacent::rows)
            ColumnLanes::store(at, v);
        else
            ColumnLanes::scatter(at, columnStride, v);
    }
    void tile(size_t r, Lanes (&v)[laneWidth]) const
    {
        if constexpr (adjacent == Adjacent::columns) {
            ColumnLanes::transpose(v);
            for (size_t q = 0; q < laneWidth; ++q)
                ColumnLanes::store(p + ptrdiff_t(q) * columnStride + ptrdiff_t(r), v[q]);
        } else {
            for (size_t i = 0; i < laneWidth; ++i)
                row(r + i, v[i]);
        }
    }
};

} // namespace TARQUEN_ISA

#endif
