/*
 * Judges section arrays by their shape and by where their poles lie, and prints what it finds on
 * standard error. Stability comes from unstableSections and the reading as scipy's sos from
 * sectionsFromSos; a doubtful array is tried both ways, and advice is given when the other reading
 * is stable throughout. The arrays passed in are left as they are. Only refuseSosAsSections
 * returns a verdict; the other functions just print.
 */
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
    // " and " comes before the last number only when the whole list is shown: {2, 5} gives "2 and
    // 5". With twelve numbers, k + 1 stays below the size, so commas join the first three and the
    // line below the loop adds " and 9 more".
    for (size_t k = 0; k < numbers.size() && k < shown; ++k)
        text += (k == 0 ? "" : k + 1 == numbers.size() ? " and " : ", ") +
                std::to_string(numbers[k]);
    if (numbers.size() > shown)
        text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

// The array must have 5 rows, since unstableSections steps five values per section; callers check
// that first. A null imaginary plane selects the test for real coefficients.
std::vector<size_t> unstableSectionsOf(const Matrix& sections)
{
    return unstableSections(sections.re.data(), sections.isComplex ? sections.im.data() : nullptr,
                            sections.columns);
}
} // namespace

void warnOfUnstableSections(const std::string& path, const Matrix& sections)
{
    // Any other row count would make the stability check read values across column borders.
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
    // Only a square array has the same shape after turning, so here the shape cannot show which
    // way round the sections were written.
    if (sections.columns != 5)
        return;
    // The copy brings along the dimensions and the complex flag, which turning a 5-by-5 array
    // leaves unchanged; the loops then overwrite each value.
    Matrix turned = sections;
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = 0; j < 5; ++j) {
            // Storage is column by column, so row i, column j is at j * 5 + i. For i = 0 and j =
            // 1, index 5 of the copy takes index 1 of the original.
            turned.re[j * 5 + i] = sections.re[i * 5 + j];
            if (sections.isComplex)
                turned.im[j * 5 + i] = sections.im[i * 5 + j];
        }
    // One unstable section in the turned array is enough to withhold the hint, as neither reading
    // is then convincing.
    if (unstableSectionsOf(turned).empty())
        std::fprintf(stderr,
                     "kelhost: hint: %s read row by row holds five stable sections: each column "
                     "is one section (-a1, -a2, b0, b1, b2), so a file with one section per line "
                     "is to be transposed\n",
                     path.c_str());
}

namespace {
// Whether a file of this shape reads as sections, the module's 5 rows or scipy's 6 columns.
bool looksLikeSections(const ArgumentShape& file)
{
    return (file.rows == 5 && file.columns > 0) || (file.columns == 6 && file.rows > 0);
}
} // namespace

void hintAtSectionShape(const ArgumentShape& sections, const ArgumentShape& data)
{
    const char* path = sections.path.c_str();
    const size_t rows = sections.rows, columns = sections.columns;
    // Five rows are what the module takes, so the row count is not at fault, and a file without
    // rows gives nothing to go by.
    if (rows == 5 || rows == 0)
        return;
    // The order of the cases matters. Swapped files are tested first, and only when the data file
    // has fewer rows: a 1000-by-2 file given before a 5-by-3 one gets this hint. Six columns are
    // tested before six rows, so a 6-by-6 file counts as scipy's layout, and six rows before five
    // columns, so a 6-by-5 file is taken for a turned sos.
    if (looksLikeSections(data) && data.rows < rows)
        std::fprintf(stderr,
                     "kelhost: hint: %s (%zu-by-%zu) reads as sections and %s (%zu-by-%zu) as "
                     "data: the sections come first, kelhost MODULE SECTIONS DATA, or --sos "
                     "SOS DATA\n",
                     data.path.c_str(), data.rows, data.columns, path, rows, columns);
    else if (columns == 6)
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
    else
        std::fprintf(stderr,
                     "kelhost: hint: %s has %zu row%s: the module's sections are 5 rows, one "
                     "section per column (-a1, -a2, b0, b1, b2); scipy's sos, L rows of 6 "
                     "values, goes with --sos\n",
                     path, rows, rows == 1 ? "" : "s");
}

void hintAtSosShape(const std::string& path, size_t rows, size_t columns)
{
    // Both cases need at least one column, as an empty file holds no sections to turn or to pass
    // another way; other shapes get no hint.
    if (rows == 6 && columns > 0)
        std::fprintf(stderr,
                     "kelhost: hint: %s is 6-by-%zu: scipy's sections go one per row, L-by-6, "
                     "as np.savetxt(path, sos) writes them; transpose this file\n",
                     path.c_str(), columns);
    else if (rows == 5 && columns > 0)
        std::fprintf(stderr,
                     "kelhost: hint: %s is 5-by-%zu, as the module's own sections are (one "
                     "section per column, -a1, -a2, b0, b1, b2): give it without --sos\n",
                     path.c_str(), columns);
}

bool refuseSosAsSections(const std::string& path, const Matrix& sections)
{
    // 5-by-6 is the one shape valid both ways: six sections in columns, or five sos rows.
    if (sections.rows != 5 || sections.columns != 6)
        return false;
    const std::vector<size_t> unstable = unstableSectionsOf(sections);
    Matrix asSos;
    std::string reason;
    // The tests run in this order because asSos is filled only once sectionsFromSos succeeds. Its
    // reason is dropped: a row whose a0 is not 1 just means the file is no sos. A row [1 0 0 1
    // -0.5 0] becomes the column (0.5, 0, 1, 0, 0), which is stable since 0.5 < 1 - 0.
    if (unstable.empty() || !sectionsFromSos(sections, asSos, reason) ||
        !unstableSectionsOf(asSos).empty())
        return false;
    std::fprintf(stderr,
                 "kelhost: %s: 5-by-6 reads as scipy's sos, five stable sections [b0 b1 b2 a0 "
                 "a1 a2], but as the module's sections (one per column) it is six, of which "
                 "section%s %s %s unstable; give it as --sos %s\n",
                 path.c_str(), unstable.size() == 1 ? "" : "s", listOfSections(unstable).c_str(),
                 unstable.size() == 1 ? "is" : "are", path.c_str());
    return true;
}
