#include "sections.h"

#include <cmath>
#include <complex>
#include <cstdio>

namespace {
std::string shapeOf(const Matrix& matrix)
{
    return std::to_string(matrix.rows) + "-by-" + std::to_string(matrix.columns);
}

std::string shortest(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Whether both roots of z^2 - c0 z - c1, the section's poles, lie inside the unit circle. A
// real pair meets the stability triangle |c1| < 1, |c0| < 1 - c1, which holds exactly where the
// roots do; a complex pair is solved.
bool isStable(std::complex<double> c0, std::complex<double> c1, bool isComplex)
{
    if (!isComplex)
        return std::fabs(c1.real()) < 1 && std::fabs(c0.real()) < 1 - c1.real();
    const std::complex<double> root = std::sqrt(c0 * c0 + 4.0 * c1);
    return std::abs((c0 + root) / 2.0) < 1 && std::abs((c0 - root) / 2.0) < 1;
}
} // namespace

bool sectionsFromSos(const Matrix& sos, Matrix& sections, std::string& reason)
{
    if (sos.columns != 6 || sos.rows == 0) {
        reason = "--sos takes L rows of 6 values, [b0 b1 b2 a0 a1 a2] as scipy writes them; "
                 "the file holds a " +
                 shapeOf(sos) + " matrix";
        return false;
    }
    const size_t count = sos.rows;
    const auto at = [&](const std::vector<double>& plane, size_t row, size_t column) {
        return plane[column * count + row];
    };
    for (size_t k = 0; k < count; ++k) {
        const bool imaginary = sos.isComplex && at(sos.im, k, 3) != 0;
        if (at(sos.re, k, 3) != 1 || imaginary) {
            reason = "row " + std::to_string(k + 1) + ": a0 is " + shortest(at(sos.re, k, 3)) +
                     (imaginary ? " with an imaginary part" : "") +
                     ", not 1; divide the row by its a0, as scipy's sos has a0 = 1";
            return false;
        }
    }
    sections = Matrix();
    sections.rows = 5;
    sections.columns = count;
    sections.isComplex = sos.isComplex;
    // Column k of the sections is (-a1, -a2, b0, b1, b2) of row k; negation is exact.
    constexpr size_t from[5] = {4, 5, 0, 1, 2};
    constexpr double sign[5] = {-1, -1, 1, 1, 1};
    const auto convert = [&](const std::vector<double>& plane, std::vector<double>& into) {
        into.resize(5 * count);
        for (size_t k = 0; k < count; ++k)
            for (size_t c = 0; c < 5; ++c)
                into[5 * k + c] = sign[c] < 0 ? -at(plane, k, from[c]) : at(plane, k, from[c]);
    };
    convert(sos.re, sections.re);
    if (sos.isComplex)
        convert(sos.im, sections.im);
    return true;
}

std::vector<size_t> unstableSections(const double* re, const double* im, size_t count)
{
    std::vector<size_t> unstable;
    for (size_t k = 0; k < count; ++k) {
        const std::complex<double> c0(re[5 * k], im ? im[5 * k] : 0.0);
        const std::complex<double> c1(re[5 * k + 1], im ? im[5 * k + 1] : 0.0);
        if (!isStable(c0, c1, im != nullptr))
            unstable.push_back(k + 1);
    }
    return unstable;
}
