// What the built module exports and what it needs, read from its ELF dynamic section: kelFunction
// is its only definition, and every host service is left for libkr.so and libkel.so to provide.
// The C library exports its entry points only and needs no host at all.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct DynamicView {
    std::set<std::string> defined, undefined, needed;
};

DynamicView readDynamic(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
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
        if (section.sh_type == SHT_DYNSYM) {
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
        }
    }
    return view;
}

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
    EXPECT_EQ(view.defined,
              (std::set<std::string>{"tarquenFilterReal", "tarquenFilterSplit",
                                     "tarquenFilterComplex", "tarquenSosfiltReal",
                                     "tarquenSosfiltSplit", "tarquenSosfiltComplex",
                                     "tarquenErrorText"}));
    // The caller holds the state: nothing is allocated, through a host or otherwise.
    for (const char* forbidden : {"krCalloc", "krFree", "malloc", "calloc", "realloc", "free",
                                  "_Znwm", "_Znam", "getenv", "fopen", "printf", "write"})
        EXPECT_EQ(view.undefined.count(forbidden), 0u) << forbidden;
    for (const std::string& library : view.needed)
        EXPECT_TRUE(isRuntime(library)) << library;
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
