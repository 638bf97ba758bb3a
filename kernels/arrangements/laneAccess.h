// How the kernels reach their coefficients, delay values and samples, for each kind of value that
// sectionStep works on. from(a, offset) gives the same access moved on by offset sections (for
// coefficients and state) or samples (for data).
#ifndef TARQUEN_KERNELS_LANEACCESS_H
#define TARQUEN_KERNELS_LANEACCESS_H

#include <cstddef>

#include "../paths/isa.h"
#include "pathLanes.h"
#include "../step/sectionStep.h"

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
inline Pair coefficientAt(BroadcastSections s, size_t i) { return bothLanes(s.c[i]); }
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

inline void loadPair(PlaneStates s, size_t k, Pair& s1, Pair& s2)
{
    s1 = pairOf(s.re[2 * k], s.im[2 * k]);
    s2 = pairOf(s.re[2 * k + 1], s.im[2 * k + 1]);
}
inline void storePair(PlaneStates s, size_t k, Pair s1, Pair s2)
{
    storeLow(s.re + 2 * k, s1);
    storeHigh(s.im + 2 * k, s1);
    storeLow(s.re + 2 * k + 1, s2);
    storeHigh(s.im + 2 * k + 1, s2);
}
inline void loadPair(PlaneStates s, size_t k, ComplexLanes& s1, ComplexLanes& s2)
{
    Pair v1, v2;
    loadPair(s, k, v1, v2);
    s1 = v1;
    s2 = v2;
}
inline void storePair(PlaneStates s, size_t k, const ComplexLanes& s1, const ComplexLanes& s2)
{
    storePair(s, k, s1.value, s2.value);
}

// Samples of one column, sample i at step(i) from the column's first. Contiguous columns take
// the samples one after another; Strided ones every stride elements, in either direction.
struct Contiguous {
    size_t operator()(size_t i) const { return i; }
};
struct Strided {
    ptrdiff_t stride;
    ptrdiff_t operator()(size_t i) const { return ptrdiff_t(i) * stride; }
};

template <class Step = Contiguous>
struct RealIn {
    const double* x;
    Step step;
};
template <class Step = Contiguous>
struct RealOut {
    double* y;
    Step step;
};
template <class Step = Contiguous>
struct PlanesIn {
    const double* re;
    const double* im;
    Step step;
};
template <class Step = Contiguous> // real data as complex samples with imaginary part +0
struct RealAsComplexIn {
    const double* re;
    Step step;
};
template <class Step = Contiguous>
struct PlanesOut {
    double* re;
    double* im;
    Step step;
};
// Samples between two groups of sections, one value per sample.
struct RealBuffer {
    double* p;
};
struct LaneBuffer {
    Pair* p;
};

template <class Step>
inline double load(RealIn<Step> in, size_t i)
{
    return in.x[in.step(i)];
}
template <class Step>
inline Pair load(PlanesIn<Step> in, size_t i)
{
    return pairOf(in.re[in.step(i)], in.im[in.step(i)]);
}
template <class Step>
inline Pair load(RealAsComplexIn<Step> in, size_t i)
{
    return loadLow(in.re + in.step(i));
}
inline double load(RealBuffer b, size_t i) { return b.p[i]; }
inline Pair load(LaneBuffer b, size_t i) { return b.p[i]; }

template <class Step>
inline void store(RealOut<Step> out, size_t i, double v)
{
    out.y[out.step(i)] = v;
}
inline void store(RealBuffer b, size_t i, double v) { b.p[i] = v; }
template <class Step>
inline void store(PlanesOut<Step> out, size_t i, Pair v)
{
    storeLow(out.re + out.step(i), v);
    storeHigh(out.im + out.step(i), v);
}
inline void store(LaneBuffer b, size_t i, Pair v) { b.p[i] = v; }
template <class Step>
inline void store(PlanesOut<Step> out, size_t i, const ComplexLanes& v)
{
    store(out, i, v.value);
}
inline void store(LaneBuffer b, size_t i, const ComplexLanes& v) { store(b, i, v.value); }

template <class Step>
inline RealIn<Step> from(RealIn<Step> in, size_t first)
{
    return {in.x + in.step(first), in.step};
}
template <class Step>
inline RealOut<Step> from(RealOut<Step> out, size_t first)
{
    return {out.y + out.step(first), out.step};
}
template <class Step>
inline PlanesIn<Step> from(PlanesIn<Step> in, size_t first)
{
    return {in.re + in.step(first), in.im + in.step(first), in.step};
}
template <class Step>
inline RealAsComplexIn<Step> from(RealAsComplexIn<Step> in, size_t first)
{
    return {in.re + in.step(first), in.step};
}
template <class Step>
inline PlanesOut<Step> from(PlanesOut<Step> out, size_t first)
{
    return {out.re + out.step(first), out.im + out.step(first), out.step};
}

} // namespace TARQUEN_ISA

#endif
