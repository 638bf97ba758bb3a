// How the kernels reach their coefficients, delay values and samples, for each kind of value that
// sectionStep works on. from(a, offset) gives the same access moved on by offset sections (for
// coefficients and state) or samples (for data).
#ifndef TARQUEN_KERNELS_LANEACCESS_H
#define TARQUEN_KERNELS_LANEACCESS_H

#include <emmintrin.h>

#include <cstddef>

#include "isa.h"
#include "sectionStep.h"

namespace TARQUEN_ISA {

// Coefficients: 5 per section, section k at 5k.
struct RealSections {
    const double* c;
};
struct BroadcastSections { // one real coefficient in both lanes
    const double* c;
};
struct ComplexSections {
    const double* re;
    const double* im;
};

inline double coefficientAt(RealSections s, size_t i) { return s.c[i]; }
inline __m128d coefficientAt(BroadcastSections s, size_t i) { return _mm_set1_pd(s.c[i]); }
inline ComplexCoefficient coefficientAt(ComplexSections s, size_t i)
{
    return complexCoefficient(s.re[i], s.im[i]);
}
inline RealSections from(RealSections s, size_t first) { return {s.c + 5 * first}; }
inline BroadcastSections from(BroadcastSections s, size_t first) { return {s.c + 5 * first}; }
inline ComplexSections from(ComplexSections s, size_t first)
{
    return {s.re + 5 * first, s.im + 5 * first};
}

// Delay values: section k's s1 at 2k and s2 at 2k + 1 of a column's slice; two planes keep two
// such slices, the lanes of one value.
struct RealState {
    double* slice;
};
struct PlaneStates {
    double* re;
    double* im;
};

inline RealState from(RealState s, size_t first) { return {s.slice + 2 * first}; }
inline PlaneStates from(PlaneStates s, size_t first)
{
    return {s.re + 2 * first, s.im + 2 * first};
}

inline void loadPair(RealState s, size_t k, double& s1, double& s2)
{
    s1 = s.slice[2 * k];
    s2 = s.slice[2 * k + 1];
}
inline void storePair(RealState s, size_t k, double s1, double s2)
{
    s.slice[2 * k] = s1;
    s.slice[2 * k + 1] = s2;
}

inline void loadPair(PlaneStates s, size_t k, __m128d& s1, __m128d& s2)
{
    s1 = _mm_set_pd(s.im[2 * k], s.re[2 * k]);
    s2 = _mm_set_pd(s.im[2 * k + 1], s.re[2 * k + 1]);
}
inline void storePair(PlaneStates s, size_t k, __m128d s1, __m128d s2)
{
    _mm_store_sd(s.re + 2 * k, s1);
    _mm_storeh_pd(s.im + 2 * k, s1);
    _mm_store_sd(s.re + 2 * k + 1, s2);
    _mm_storeh_pd(s.im + 2 * k + 1, s2);
}
inline void loadPair(PlaneStates s, size_t k, ComplexLanes& s1, ComplexLanes& s2)
{
    __m128d v1, v2;
    loadPair(s, k, v1, v2);
    s1 = v1;
    s2 = v2;
}
inline void storePair(PlaneStates s, size_t k, const ComplexLanes& s1, const ComplexLanes& s2)
{
    storePair(s, k, s1.value, s2.value);
}

// Samples of one column.
struct RealIn {
    const double* x;
};
struct RealOut {
    double* y;
};
struct PlanesIn {
    const double* re;
    const double* im;
};
struct RealAsComplexIn { // real data as complex samples with imaginary part +0
    const double* re;
};
struct PlanesOut {
    double* re;
    double* im;
};
// Samples between two groups of sections, one value per sample.
struct RealBuffer {
    double* p;
};
struct LaneBuffer {
    __m128d* p;
};

inline double load(RealIn in, size_t i) { return in.x[i]; }
inline __m128d load(PlanesIn in, size_t i) { return _mm_set_pd(in.im[i], in.re[i]); }
inline __m128d load(RealAsComplexIn in, size_t i) { return _mm_load_sd(in.re + i); }
inline double load(RealBuffer b, size_t i) { return b.p[i]; }
inline __m128d load(LaneBuffer b, size_t i) { return b.p[i]; }

inline void store(RealOut out, size_t i, double v) { out.y[i] = v; }
inline void store(RealBuffer b, size_t i, double v) { b.p[i] = v; }
inline void store(PlanesOut out, size_t i, __m128d v)
{
    _mm_store_sd(out.re + i, v);
    _mm_storeh_pd(out.im + i, v);
}
inline void store(LaneBuffer b, size_t i, __m128d v) { b.p[i] = v; }
inline void store(PlanesOut out, size_t i, const ComplexLanes& v) { store(out, i, v.value); }
inline void store(LaneBuffer b, size_t i, const ComplexLanes& v) { store(b, i, v.value); }

inline RealIn from(RealIn in, size_t first) { return {in.x + first}; }
inline RealOut from(RealOut out, size_t first) { return {out.y + first}; }
inline PlanesIn from(PlanesIn in, size_t first) { return {in.re + first, in.im + first}; }
inline RealAsComplexIn from(RealAsComplexIn in, size_t first) { return {in.re + first}; }
inline PlanesOut from(PlanesOut out, size_t first) { return {out.re + first, out.im + first}; }

} // namespace TARQUEN_ISA

#endif
