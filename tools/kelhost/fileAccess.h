// Reading a whole file, and writing one that appears only when it is complete.
#ifndef TARQUEN_TOOLS_KELHOST_FILEACCESS_H
#define TARQUEN_TOOLS_KELHOST_FILEACCESS_H

#include <string>
#include <string_view>

// Reads the whole of path ("-" for standard input) into text; false with why in reason.
bool readWholeFile(const std::string& path, std::string& text, std::string& reason);

// Writes all of text to the descriptor, retrying short and interrupted writes.
bool writeAll(int descriptor, std::string_view text);

// A file written under a temporary name in the target's folder and renamed onto the target by
// commit(), so the target is either left as it was or replaced whole. Until commit() succeeds
// the temporary file is removed when the object goes away.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    bool open(const std::string& target, std::string& reason);
    bool write(std::string_view text, std::string& reason);
    bool commit(std::string& reason);

private:
    void discard();

    std::string target_, temporary_;
    int descriptor_ = -1;
};

#endif
