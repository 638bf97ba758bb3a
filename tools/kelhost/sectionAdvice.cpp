#include "sectionAdvice.h"

#include <cstdio>
#include <vector>

#include "sections.h"

namespace {
// The section numbers as a short list: "2", "2 and 5", "1, 2, 3 and 9 more".
std::string listOfSections(const std::vector<size_t>& numbers)
{
    constexpr size_t shown = 3;
    std::string text;
    for (size_t k = 0; k < numbers.size() && k < shown; ++k)
        text += (k == 0 ? "" : k + 1 == numbers.size() ? " and " : ", ") +
                std::to_string(numbers[k]);
    if (numbers.size() > shown)
        text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

std::vector<size_t> unstableSectionsOf(const Matrix& sections)
{
    return unstableSections(sections.re.data(), sections.isComplex ? sections.im.data() : nullptr,
                            sections.columns);
}
} // namespace

void warnOfUnstableSections(const std::string& path, const Matrix& sections)
{
    if (sections.rows != 5 || sections.columns == 0)
        return;
    const std::vector<size_t> unstable = unstableSectionsOf(sections);
    if (unstable.empty())
        return;
    std::fprintf(stderr,
                 "kelhost: warning: %s: section%s %s of %zu %s a pole on or outside the unit "
                 "circle: the filter is unstable, and its output will grow or be NaN\n",
                 path.c_str(), unstable.size() == 1 ? "" : "s", listOfSections(unstable).c_str(),
                 sections.columns, unstable.size() == 1 ? "has" : "have");
    if (sections.columns != 5)
        return;
    Matrix turned = sections;
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = 0; j < 5; ++j) {
            turned.re[j * 5 + i] = sections.re[i * 5 + j];
            if (sections.isComplex)
                turned.im[j * 5 + i] = sections.im[i * 5 + j];
        }
    if (unstableSectionsOf(turned).empty())
        std::fprintf(stderr,
                     "kelhost: hint: %s read row by row holds five stable sections: each column "
                     "is one section (-a1, -a2, b0, b1, b2), so a file with one section per line "
                     "is to be transposed\n",
                     path.c_str());
}

void hintAtSectionShape(const std::string& sectionsPath, size_t rows, size_t columns)
{
    const char* path = sectionsPath.c_str();
    if (rows == 5 || rows == 0)
        return;
    if (columns == 6)
        std::fprintf(stderr,
                     "kelhost: hint: %s is %zu-by-6, as scipy's sos is; kelhost converts such "
                     "a file to the module's sections (5 rows, one section per column) when it is "
                     "given as --sos %s\n",
                     path, rows, path);
    else if (rows == 6)
        std::fprintf(stderr,
                     "kelhost: hint: %s is 6-by-%zu: scipy's sections [b0 b1 b2 a0 a1 a2] go one "
                     "per row, L-by-6, as np.savetxt(path, sos) writes them, given as --sos; "
                     "transpose this file\n",
                     path, columns);
    else if (columns == 5)
        std::fprintf(stderr,
                     "kelhost: hint: %s is %zu-by-5: the module takes one section per column "
                     "(-a1, -a2, b0, b1, b2), so a file with one section per line is to be "
                     "transposed\n",
                     path, rows);
}

