// One step of one direct-form II (canonical) biquad section. s1 and s2 hold the section's internal
// value one and two steps back; c0..c4 are the section's five coefficients:
//
//     w = (c0·s1 + v) + c1·s2          feedback into the internal value
//     u = (c2·w + c3·s1) + c4·s2       feed-forward to the output
//     s2 <- s1, s1 <- w
//
// Where the bits come from: every product is rounded before it is added, and every three-term sum
// is formed exactly as bracketed, the first two terms and then the third. The build turns
// contraction off (-ffp-contract=off), so no multiply and add is fused; nothing is reassociated.
// Every kernel steps its sections through these functions and nothing else.
#ifndef TARQUEN_KERNELS_SECTIONSTEP_H
#define TARQUEN_KERNELS_SECTIONSTEP_H

// A complex value as two named doubles; products are written out below in a fixed order instead
// of using std::complex, whose multiply has its own grouping and an infinity-recovery path.
struct ComplexValue {
    double re;
    double im;
};

// Real parts' product first, then the one rounded subtraction (or addition).
inline ComplexValue multiply(ComplexValue c, ComplexValue s)
{
    return {s.re * c.re - s.im * c.im, s.im * c.re + s.re * c.im};
}

inline double sectionStep(const double* c, double& s1, double& s2, double v)
{
    const double w = (c[0] * s1 + v) + c[1] * s2;
    const double u = (c[2] * w + c[3] * s1) + c[4] * s2;
    s2 = s1;
    s1 = w;
    return u;
}

// The same recurrence with complex coefficients cRe[n] + i·cIm[n], delay values and input; each
// part of each sum keeps the grouping above.
inline ComplexValue sectionStep(const double* cRe, const double* cIm, ComplexValue& s1,
                                ComplexValue& s2, ComplexValue v)
{
    const ComplexValue c0s1 = multiply({cRe[0], cIm[0]}, s1);
    const ComplexValue c1s2 = multiply({cRe[1], cIm[1]}, s2);
    const ComplexValue w = {(c0s1.re + v.re) + c1s2.re, (c0s1.im + v.im) + c1s2.im};
    const ComplexValue c2w = multiply({cRe[2], cIm[2]}, w);
    const ComplexValue c3s1 = multiply({cRe[3], cIm[3]}, s1);
    const ComplexValue c4s2 = multiply({cRe[4], cIm[4]}, s2);
    const ComplexValue u = {(c2w.re + c3s1.re) + c4s2.re, (c2w.im + c3s1.im) + c4s2.im};
    s2 = s1;
    s1 = w;
    return u;
}

#endif
