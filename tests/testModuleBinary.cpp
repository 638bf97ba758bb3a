// What the built module exports and what it needs, read from its ELF dynamic section: kelFunction
// is its only definition, and every host service is left for libkr.so and libkel.so to provide.
// The C library exports its entry points only and needs no host at all; its static archive
// defines those and nothing else, and its SONAME carries the major version.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kernels/forms.h"

namespace {

struct DynamicView {
    std::set<std::string> defined, undefined, needed;
    std::string soname;
};

std::vector<char> fileBytes(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
}

// The global symbols of the symbol table of this type (SHT_DYNSYM, or SHT_SYMTAB for an object
// file), and the dynamic section's DT_NEEDED and DT_SONAME.
DynamicView readSymbols(const std::vector<char>& image, const char* path, uint32_t table)
{
    DynamicView view;
    if (image.size() < sizeof(Elf64_Ehdr)) {
        ADD_FAILURE() << "cannot read " << path;
        return view;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    EXPECT_EQ(header->e_ident[EI_CLASS], ELFCLASS64);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    auto text = [&](const Elf64_Shdr& strings, size_t offset) {
        return std::string(image.data() + strings.sh_offset + offset);
    };
    for (size_t s = 0; s < header->e_shnum; ++s) {
        const Elf64_Shdr& section = sections[s];
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_type == table) {
            const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + section.sh_offset);
            for (size_t i = 1; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
                const Elf64_Sym& symbol = symbols[i];
                const int binding = ELF64_ST_BIND(symbol.st_info);
                if (binding != STB_GLOBAL && binding != STB_WEAK)
                    continue;
                (symbol.st_shndx == SHN_UNDEF ? view.undefined : view.defined)
                    .insert(text(strings, symbol.st_name));
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.data() + section.sh_offset);
            for (size_t i = 0; i < section.sh_size / sizeof(Elf64_Dyn); ++i)
                if (entries[i].d_tag == DT_NEEDED)
                    view.needed.insert(text(strings, entries[i].d_un.d_val));
                else if (entries[i].d_tag == DT_SONAME)
                    view.soname = text(strings, entries[i].d_un.d_val);
        }
    }
    return view;
}

DynamicView readDynamic(const char* path)
{
    return readSymbols(fileBytes(path), path, SHT_DYNSYM);
}

// The global symbols of every object file in an ar archive.
DynamicView readArchive(const char* path)
{
    const std::vector<char> image = fileBytes(path);
    DynamicView view;
    EXPECT_TRUE(image.size() >= 8 && std::memcmp(image.data(), "!<arch>\n", 8) == 0) << path;
    for (size_t at = 8; at + 60 <= image.size();) {
        const std::string header(image.data() + at, 60);
        const size_t size = std::strtoul(header.substr(48, 10).c_str(), nullptr, 10);
        const size_t end = std::min(at + 60 + size, image.size());
        const std::vector<char> member(image.begin() + long(at + 60), image.begin() + long(end));
        if (member.size() >= 4 && std::memcmp(member.data(), ELFMAG, SELFMAG) == 0) {
            const DynamicView object = readSymbols(member, path, SHT_SYMTAB);
            view.defined.insert(object.defined.begin(), object.defined.end());
            view.undefined.insert(object.undefined.begin(), object.undefined.end());
        }
        at += 60 + size + (size & 1);
    }
    return view;
}

// Every set of entry points of the list of them, and the library's own.
#define TARQUEN_COMPLEX_NAME_withComplex(stem) "tarquen" #stem "Complex",
#define TARQUEN_COMPLEX_NAME_realOnly(stem)
#define TARQUEN_ENTRY_NAMES(stem, Form, sections, kinds)                                          \
    "tarquen" #stem "Real", "tarquen" #stem "Split", TARQUEN_COMPLEX_NAME_##kinds(stem)
const std::set<std::string> filterEntryPoints = {
    TARQUEN_FOR_EACH_ENTRY_POINTS(TARQUEN_ENTRY_NAMES) "tarquenErrorText", "tarquenFilterVersion"};

// The C and C++ runtimes (and, in a sanitized build, the sanitizers' runtimes).
bool isRuntime(const std::string& library)
{
    for (const char* prefix : {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so"})
        if (library.rfind(prefix, 0) == 0)
            return true;
#ifdef TARQUEN_SANITIZED
    for (const char* prefix : {"libasan.so", "libubsan.so", "libtsan.so", "libclang_rt."})
        if (library.rfind(prefix, 0) == 0)
            return true;
#endif
    return false;
}

TEST(ModuleBinary, ExportsOnlyKelFunctionAndNeedsBothHostLibraries)
{
    const DynamicView view = readDynamic(TARQUEN_MODULE_PATH);
    EXPECT_EQ(view.defined, std::set<std::string>{"kelFunction"});
    EXPECT_EQ(view.needed.count("libkr.so"), 1u);
    EXPECT_EQ(view.needed.count("libkel.so"), 1u);
    // The host's services are imported, never compiled in.
    for (const char* service : {"krGetM", "krGetN", "krIsComplex", "krGetPr", "krGetPi",
                                "krCreateDoubleMatrix_730", "krCalloc", "krFree",
                                "kelErrMsgIdAndTxt"})
        EXPECT_EQ(view.undefined.count(service), 1u) << service;
    // It allocates only through the host, and touches no file, stream or environment.
    for (const char* forbidden : {"malloc", "calloc", "realloc", "free", "_Znwm", "_Znam",
                                  "getenv", "fopen", "open", "printf", "puts", "fwrite", "write",
                                  "fesetenv", "fesetround"})
        EXPECT_EQ(view.undefined.count(forbidden), 0u) << forbidden;
    // Nothing beyond the C and C++ runtimes and the host is needed (and, in a sanitized build,
    // the sanitizers' runtimes).
    for (const std::string& library : view.needed)
        EXPECT_TRUE(library == "libkr.so" || library == "libkel.so" || isRuntime(library))
            << library;
}

TEST(ModuleBinary, FilterLibraryExportsOnlyItsEntryPointsAndNeedsNoHost)
{
    const DynamicView view = readDynamic(TARQUEN_FILTER_PATH);
    EXPECT_EQ(view.defined, filterEntryPoints);
    // The caller holds the state: nothing is allocated, through a host or otherwise.
    for (const char* forbidden : {"krCalloc", "krFree", "malloc", "calloc", "realloc", "free",
                                  "_Znwm", "_Znam", "getenv", "fopen", "printf", "write"})
        EXPECT_EQ(view.undefined.count(forbidden), 0u) << forbidden;
    for (const std::string& library : view.needed)
        EXPECT_TRUE(isRuntime(library)) << library;
}

// A program built with version 0.x runs with any later 0.x library: the SONAME names the major
// version, the file the whole version.
TEST(ModuleBinary, FilterLibraryIsNamedByItsVersion)
{
    const std::string version = TARQUEN_VERSION, major = version.substr(0, version.find('.'));
    EXPECT_EQ(readDynamic(TARQUEN_FILTER_PATH).soname, "libtarquen_filter.so." + major);
    const std::string path = TARQUEN_FILTER_PATH;
    EXPECT_EQ(path.substr(path.rfind('/') + 1),
              "libtarquen_filter.so." + version);
}

// The static library defines the entry points and nothing else, its kernels local to it, and
// needs nothing from the C++ runtime: a C program links it with -ltarquen_filter alone. Of the C
// library, compilers for some machines call the block copies for copies of register-sized values.
TEST(ModuleBinary, StaticFilterLibraryDefinesOnlyItsEntryPoints)
{
    const DynamicView archive = readArchive(TARQUEN_FILTER_STATIC_PATH);
    EXPECT_EQ(archive.defined, filterEntryPoints);
#ifndef TARQUEN_SANITIZED
    const std::set<std::string> allowed = {"_GLOBAL_OFFSET_TABLE_", "memcpy", "memmove", "memset"};
    for (const std::string& symbol : archive.undefined)
        EXPECT_TRUE(allowed.count(symbol)) << symbol;
#endif
}

TEST(ModuleBinary, HostLibrariesCarryTheirOwnNames)
{
    // Another host's libraries of the same names must satisfy the module's DT_NEEDED entries.
    for (const char* path : {TARQUEN_KR_PATH, TARQUEN_KEL_PATH}) {
        std::ifstream file(path, std::ios::binary);
        const std::string image((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
        EXPECT_NE(image.find(name + '\0'), std::string::npos) << name;
    }
}

} // namespace
