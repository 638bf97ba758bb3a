// Every set of the C library's entry points, from the list of them (kernels/forms.h), for the
// tests that call each entry point the same way: a set's real, split and (where it has one)
// complex entry point, and whether it takes scipy's rows rather than the module's sections.
#ifndef TARQUEN_TESTS_ENTRYPOINTSETS_H
#define TARQUEN_TESTS_ENTRYPOINTSETS_H

#include <tarquen/filter.h>

#include <string_view>

#include "kernels/forms.h"

struct EntryPointSet {
    const char* stem;
    bool scipyRows;
    decltype(&tarquenFilterReal) real;
    decltype(&tarquenFilterSplit) split;
    decltype(&tarquenFilterComplex) complex; // null where the set has none

    // The set's sections: scipy's rows or the module's sections.
    template <class Buffers>
    const double* sectionsRe(const Buffers& b) const
    {
        return scipyRows ? b.sosRe.data() : b.sRe.data();
    }
    template <class Buffers>
    const double* sectionsIm(const Buffers& b) const
    {
        return scipyRows ? b.sosIm.data() : b.sIm.data();
    }
};

#define TARQUEN_COMPLEX_ENTRY_withComplex(stem) tarquen##stem##Complex
#define TARQUEN_COMPLEX_ENTRY_realOnly(stem) nullptr
#define TARQUEN_ENTRY_POINT_SET(stem, Form, sections, kinds)                                      \
    EntryPointSet{#stem, std::string_view(#sections) == "ScipyRows", tarquen##stem##Real,         \
                  tarquen##stem##Split, TARQUEN_COMPLEX_ENTRY_##kinds(stem)},
inline const EntryPointSet entryPointSets[] = {
    TARQUEN_FOR_EACH_ENTRY_POINTS(TARQUEN_ENTRY_POINT_SET)};
#undef TARQUEN_ENTRY_POINT_SET
#undef TARQUEN_COMPLEX_ENTRY_withComplex
#undef TARQUEN_COMPLEX_ENTRY_realOnly

#endif
