// A whole file's bytes, read or written at once, for tests that make and check small files.
#ifndef TARQUEN_TESTS_KELHOST_FILECONTENTS_H
#define TARQUEN_TESTS_KELHOST_FILECONTENTS_H

#include <fstream>
#include <sstream>
#include <string>

// The bytes of the file at path; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

#endif
