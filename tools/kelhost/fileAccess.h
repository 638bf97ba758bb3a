// Reading a file piece by piece, and writing the result where the shell's `> FILE` would.
#ifndef TARQUEN_TOOLS_KELHOST_FILEACCESS_H
#define TARQUEN_TOOLS_KELHOST_FILEACCESS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// Gives each closed standard stream a placeholder, so that no file opened later takes its number
// and gets bytes meant for that stream (an error message written into the result, say).
void holdClosedStandardStreams();

// A descriptor to read path from ("-" for standard input); -1 with why in reason when it cannot
// be opened or is a folder. closeAfterReading closes it, leaving standard input open.
int openForReading(const std::string& path, std::string& reason);
void closeAfterReading(int descriptor);

// One read(2), or pread(2) at offset when offset is not negative, retried when a signal
// interrupts it: the count read, 0 at the end, or -1 with errno set.
ssize_t readOnce(int descriptor, char* into, size_t want, off_t offset = -1);

// Reads until want bytes have come or the input ends (from offset on, as readOnce does): the
// count read, or -1 with errno set.
ssize_t readFull(int descriptor, char* into, size_t want, off_t offset = -1);

// Reads the descriptor to its end in pieces, handing each to consume as it arrives, and leaves it
// open. Returns false with why in reason when it cannot be read, and false with an empty reason
// when consume returns false.
bool readInPieces(int descriptor, const std::function<bool(std::string_view)>& consume,
                  std::string& reason);

// Writes all of bytes to the descriptor, retrying short and interrupted writes.
bool writeAll(int descriptor, std::string_view bytes);

// Where the result goes. "-" is standard output. A regular file (symlinks followed) is written
// under a temporary name beside it, given the file's owner, extended attributes (its ACL among
// them) and mode, and renamed onto it by commit(), so a failed run leaves it as it was; the
// temporary file is removed when the object goes away before commit() and on SIGINT, SIGQUIT,
// SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGXCPU, SIGUSR1 and SIGUSR2. Where that would change what the shell's `>` does, the file is
// written in place instead, emptied only when the first bytes of the result come: a file with
// other hard links, one that is also this program's standard output or error, one whose folder
// cannot take a new file, and one whose owner or extended attributes a new file cannot be given.
// A new file is created as `>` creates it, so that the umask or the folder's default ACL gives
// its mode. A device, FIFO, socket or terminal is opened and written straight through.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens target as `>` would, failing as it would (a file the user may not write, a folder).
    bool open(const std::string& target, std::string& reason);
    bool write(std::string_view bytes, std::string& reason);
    bool commit(std::string& reason);

private:
    enum class Way { none, standardOutput, throughDescriptor, inPlace, replace };

    bool openRegular(const std::string& target, const struct stat& found, std::string& reason);
    bool openNew(const std::string& target, std::string& reason);
    bool createTemporary(const std::string& beside, mode_t mode, std::string& reason);
    void discard();

    Way way_ = Way::none;
    int descriptor_ = -1;
    bool written_ = false;
    std::string target_;
};

#endif
